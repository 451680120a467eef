// Asking a window to close as a window manager does when its close button or Alt+F4 is
// pressed: a WM_DELETE_WINDOW client message. The suite's Xvfb runs no window manager and
// xdotool's windowclose destroys the window instead, so the message is sent over the X
// protocol itself (the local socket, no authentication, as the suite's Xvfb is started).
import { connect } from 'node:net';
import { run } from './harness.mjs';

function pad4(n) {
  return (4 - (n % 4)) % 4;
}

// Reads exactly `n` bytes at a time from the socket.
function reader(socket) {
  let buffered = Buffer.alloc(0);
  const waiting = [];
  const serve = () => {
    while (waiting.length && buffered.length >= waiting[0].n) {
      const { n, resolve } = waiting.shift();
      resolve(buffered.subarray(0, n));
      buffered = buffered.subarray(n);
    }
  };
  socket.on('data', (d) => {
    buffered = Buffer.concat([buffered, d]);
    serve();
  });
  return (n) =>
    new Promise((resolve, reject) => {
      waiting.push({ n, resolve });
      socket.once('error', reject);
      serve();
    });
}

function internAtom(name) {
  const bytes = Buffer.from(name, 'latin1');
  const request = Buffer.alloc(8 + bytes.length + pad4(bytes.length));
  request.writeUInt8(16, 0); // InternAtom
  request.writeUInt8(0, 1); // create it when missing
  request.writeUInt16LE(request.length / 4, 2);
  request.writeUInt16LE(bytes.length, 4);
  bytes.copy(request, 8);
  return request;
}

// `window` is the id xwininfo prints ("0x1e00007").
export async function requestClose(window, display = process.env.DISPLAY) {
  const number = /^:(\d+)/.exec(display ?? '')?.[1];
  if (number === undefined) throw new Error(`no local display in ${display}`);
  const socket = connect(`/tmp/.X11-unix/X${number}`);
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  const read = reader(socket);
  try {
    const setup = Buffer.alloc(12);
    setup.write('l', 0, 'latin1'); // little-endian
    setup.writeUInt16LE(11, 2);
    socket.write(setup);
    const head = await read(8);
    await read(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error(`the X server refused the connection (${head[0]})`);

    socket.write(Buffer.concat([internAtom('WM_PROTOCOLS'), internAtom('WM_DELETE_WINDOW')]));
    const atoms = [];
    for (let i = 0; i < 2; i++) {
      const reply = await read(32);
      if (reply[0] !== 1) throw new Error(`InternAtom failed (${reply[1]})`);
      atoms.push(reply.readUInt32LE(8));
    }
    const [protocols, deleteWindow] = atoms;
    const id = Number.parseInt(window, 16);
    const send = Buffer.alloc(44);
    send.writeUInt8(25, 0); // SendEvent
    send.writeUInt16LE(11, 2);
    send.writeUInt32LE(id, 4);
    send.writeUInt32LE(0, 8); // no mask: to the window's own client
    send.writeUInt8(33, 12); // ClientMessage
    send.writeUInt8(32, 13);
    send.writeUInt32LE(id, 16);
    send.writeUInt32LE(protocols, 20);
    send.writeUInt32LE(deleteWindow, 24);
    send.writeUInt32LE(0, 28); // CurrentTime
    socket.write(send);
    // A request that answers makes sure the event went out before the connection closes.
    socket.write(internAtom('WM_PROTOCOLS'));
    await read(32);
  } finally {
    socket.destroy();
  }
}

// The id of the top-level window with this name, from xwininfo.
export async function windowId(name) {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  const line = stdout.split('\n').find((l) => l.includes(`${name}"`));
  if (!line) throw new Error(`no window named ${name} in:\n${stdout}`);
  return line.trim().split(' ')[0];
}

// The id of the top-level window of the process, in xwininfo's form, for when several apps
// show windows of the same name.
export async function windowOfProcess(pid) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
  const id = stdout.split('\n').find((l) => /^\d+$/.test(l.trim()));
  if (!id) throw new Error(`no window of process ${pid}`);
  return `0x${Number(id).toString(16)}`;
}
