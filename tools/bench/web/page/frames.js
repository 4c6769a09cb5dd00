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
    context = canvas.getContext('2d');
    // Pictures are laid pixel for pixel; parts of one picture must not blend
    // into their neighbours at their edges.
    context.imageSmoothingEnabled = false;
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
      const parts = (response.headers.get('X-Frame-Parts') || '').split(';').filter(Boolean)
        .map((part) => part.split(',').map(Number));
      const decoded = createImageBitmap(await response.blob());
      if (asked !== scale) continue;  // the zoom changed meanwhile
      frameNumber = number;
      drawing = drawing.then(async () => {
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
          context.imageSmoothingEnabled = false;  // a new size resets the context
        }
        // Only what changed since the frame shown comes, at its place: one
        // rectangle, or parts packed in the picture, their unchanged pixels
        // see-through, each laid over its place.
        let drawn = { x, y, width: picture.width, height: picture.height };
        if (parts.length === 0) {
          context.drawImage(picture, x, y);
        } else {
          for (const [px, py, pw, ph, fromX, fromY] of parts) {
            context.drawImage(picture, fromX, fromY, pw, ph, px, py, pw, ph);
          }
          drawn = { x, y, width: boxWidth, height: boxHeight };
        }
        postMessage({ drawn, size: [width, height],
                      at: performance.timeOrigin + performance.now() });
        picture.close();
      }).catch(() => { frameNumber = 0; });
    } catch (error) {
      postMessage({ lost: true });
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  }
}
