// Draws one small screen and marks when it has been drawn, as the app's page does.
const app = document.getElementById('app');
const heading = document.createElement('h1');
heading.textContent = 'Quillmere小说文本超分辨率';
const status = document.createElement('p');
status.textContent = 'quillBridge' in window ? '桥已就绪' : '没有桥';
app.replaceChildren(heading, status);
requestAnimationFrame(() => setTimeout(() => performance.mark('first-screen'), 0));
