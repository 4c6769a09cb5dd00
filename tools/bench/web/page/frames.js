// The panel's pictures, received and drawn on a thread of their own: the
// page's main thread redraws the inspector many times a second, and a
// click's picture must not wait behind it.
//
// Reads:  from the page, the canvas (once), the scale to ask for, "again"
//         (start from a whole picture: another panel, another server), and
//         requests for a digest of some pixels (for tests).
// Drives: the canvas; to the page, each frame drawn (where, how large, when,
//         in the page's clock) and "lost" when the server does not answer.
'use strict';

let canvas = null;
let context = null;
let scale = 1;
let frameNumber = 0;
let running = false;

onmessage = (message) => {
  const m = message.data;
  if (m.canvas) {
    canvas = m.canvas;
    // Changed pixels are written into the canvas's own pixels: kept in
    // memory, not on the graphics card, where reading them back is slow.
    context = canvas.getContext('2d', { willReadFrequently: true });
  }
  if (m.scale !== undefined && m.scale !== scale) {
    scale = m.scale;
    frameNumber = 0;
  }
  if (m.again) frameNumber = 0;
  if (m.digest) postMessage({ digest: m.digest.id, value: digest(m.digest) });
  if (canvas && !running) {
    running = true;
    receive();
  }
};

// A digest of the pixels in a rectangle of panel pixels.
function digest({ x, y, width, height, panelWidth }) {
  const s = canvas.width / panelWidth;
  const d = context.getImageData(x * s, y * s, width * s, height * s).data;
  let h = 0;
  for (let i = 0; i < d.length; i += 4) h = (h * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) >>> 0;
  return h;
}

// Writes runs of pixels into the rectangle x, y, width, height of the
// canvas: each run is y, x, count (16 bits each, little-endian), then count
// pixels of R, G, B. A run outside the rectangle means a broken frame.
function writeRuns(bytes, x, y, width, height) {
  const image = context.getImageData(x, y, width, height);
  const pixels = image.data;
  let at = 0;
  while (at + 6 <= bytes.length) {
    const row = bytes[at] | (bytes[at + 1] << 8);
    const column = bytes[at + 2] | (bytes[at + 3] << 8);
    const count = bytes[at + 4] | (bytes[at + 5] << 8);
    at += 6;
    if (row < y || row >= y + height || column < x || column + count > x + width || at + 3 * count > bytes.length) {
      throw new Error('a run outside its frame');
    }
    let out = ((row - y) * width + (column - x)) * 4;
    for (let i = 0; i < count; ++i, at += 3, out += 4) {
      pixels[out] = bytes[at];
      pixels[out + 1] = bytes[at + 1];
      pixels[out + 2] = bytes[at + 2];
      pixels[out + 3] = 255;
    }
  }
  context.putImageData(image, x, y);
}

async function receive() {
  // The next picture is asked for as soon as one has come; decoding and
  // drawing go on meanwhile, in order.
  let drawing = Promise.resolve();
  for (;;) {
    try {
      const asked = scale;
      const response = await fetch(`/api/frame?after=${frameNumber}&scale=${asked}`, { cache: 'no-store' });
      if (response.status === 204) continue;
      if (!response.ok) throw new Error(String(response.status));
      const number = Number(response.headers.get('X-Frame'));
      const [x, y, boxWidth, boxHeight] = response.headers.get('X-Frame-Rect').split(',').map(Number);
      const [width, height] = response.headers.get('X-Frame-Size').split(',').map(Number);
      // Either a picture of a rectangle, or the runs of pixels that changed
      // since the frame shown (compressed; see the server's FrameDelta).
      const runs = response.headers.get('X-Frame-Encoding') === 'runs';
      const body = await response.blob();
      const decoded = runs
        ? new Response(body.stream().pipeThrough(new DecompressionStream('deflate'))).arrayBuffer()
        : createImageBitmap(body);
      if (asked !== scale) continue;  // the zoom changed meanwhile
      frameNumber = number;
      drawing = drawing.then(async () => {
        if (runs) {
          if (canvas.width !== width || canvas.height !== height) {
            frameNumber = 0;  // runs change a picture of this size only
            return;
          }
          writeRuns(new Uint8Array(await decoded), x, y, boxWidth, boxHeight);
          postMessage({ drawn: { x, y, width: boxWidth, height: boxHeight }, number, size: [width, height],
                        at: performance.timeOrigin + performance.now() });
          return;
        }
        const picture = await decoded;
        if (canvas.width !== width || canvas.height !== height) {
          // A new size clears the canvas: only a whole picture may follow.
          if (picture.width !== width || picture.height !== height) {
            picture.close();
            frameNumber = 0;
            return;
          }
          canvas.width = width;
          canvas.height = height;
        }
        // Only what changed since the frame shown comes, at its place.
        context.drawImage(picture, x, y);
        postMessage({ drawn: { x, y, width: picture.width, height: picture.height }, number, size: [width, height],
                      at: performance.timeOrigin + performance.now() });
        picture.close();
      }).catch(() => { frameNumber = 0; });
    } catch (error) {
      postMessage({ lost: true });
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  }
}
