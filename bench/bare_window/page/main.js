// Draws one small screen; its heading carries the element-timing name the benchmark waits for,
// as the first screen of the app's page does.
const app = document.getElementById('app');
const heading = document.createElement('h1');
heading.textContent = 'Quillmere小说文本超分辨率';
heading.setAttribute('elementtiming', 'first-screen');
const status = document.createElement('p');
status.textContent = 'quillBridge' in window ? '桥已就绪' : '没有桥';
app.replaceChildren(heading, status);
