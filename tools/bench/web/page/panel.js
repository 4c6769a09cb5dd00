// The served panel: pictures of the panel as the host draws them, the mouse
// and keyboard handed to the host, the inspector and the exploded view kept
// live from the server's summary stream.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('panel');

// What the page knows, and a few figures for whoever measures it.
let panel = null;             // /api/panel
let controls = {};            // the pilot's controls as the host last told them
let lastVariables = {};       // number -> value shown, to mark changes
let events = [];              // newest last, at most kKeptEvents
const kKeptEvents = 3000;
const stats = window.panelStats = { frames: 0, frame: 0, fps: 0, latencies: [], pixelLatencies: [], frameWidth: 0, frameHeight: 0, lastEventIndex: -1, cycle: 0, clicksHeard: 0, clicksSettled: 0 };
// Press to the first picture drawn after it over the pressed gauge: what the
// user waits for. { since, gauge } while one is awaited.
let pixelsPending = null;

// The radios' highlight selections Tab steps through (0: none).
const kSelections = [0, 4, 5, 6, 7, 8, 9, 19, 20, 21];
const kCursors = { up: 'n-resize', down: 's-resize', hand: 'pointer', none: 'default' };

function say(text, ok) {
  const message = $('message');
  message.textContent = text;
  message.className = ok ? 'ok' : '';
}

async function request(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.body = JSON.stringify(body);
    options.headers['Content-Type'] = 'application/json';
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    serverLost();
    throw error;
  }
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    say(answer.error || `${method} ${path}: ${response.status}`);
    throw new Error(answer.error || String(response.status));
  }
  return answer;
}

// ------------------------------------------------------------ the panel picture

// Device pixels per panel pixel, in quarters: the browser's zoom and the
// screen's density. The server draws at this scale, so the picture stays
// sharp at any zoom.
function wantedScale() {
  const ratio = window.devicePixelRatio || 1;
  const shown = panel && canvas.clientWidth ? canvas.clientWidth / panel.width : 1;
  return Math.min(4, Math.max(0.5, Math.round(ratio * shown * 4) / 4));
}
let scale = wantedScale();
// The pictures come and are drawn on a thread of their own (frames.js).
const frames = new Worker('/frames.js');
frames.postMessage({ scale });

function watchZoom() {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener('change', () => {
    rescale();
    watchZoom();
  }, { once: true });
}

// The panel fills the width it is given (its own size at most twice over);
// the host draws it at the device pixels it is shown at, so it stays sharp.
function sizeCanvas() {
  $('panel-box').style.aspectRatio = `${panel.width} / ${panel.height}`;
  $('panel-box').style.maxWidth = (panel.width * 2) + 'px';
  rescale();
}
function rescale() {
  const wanted = wantedScale();
  if (wanted !== scale) {
    scale = wanted;
    frames.postMessage({ scale });
  }
  placeTargets();
}
new ResizeObserver(() => { if (panel) rescale(); }).observe(canvas);

function receiveFrames() {
  let shownThisSecond = 0;
  setInterval(() => {
    stats.fps = shownThisSecond;
    shownThisSecond = 0;
    $('fps').textContent = `${stats.fps} frames/s`;
  }, 1000);
  const digests = new Map();
  frames.onmessage = (message) => {
    const m = message.data;
    if (m.lost) {
      serverLost();
    } else if (m.digest !== undefined) {
      digests.get(m.digest)(m.value);
      digests.delete(m.digest);
    } else if (m.drawn) {
      const { x, y, width, height } = m.drawn;
      [stats.frameWidth, stats.frameHeight] = m.size;
      stats.frame = m.number;  // the server's number of the frame shown
      // Timed in the drawing thread's clock, told in the page's.
      if (pixelsPending !== null && overlapsGauge(pixelsPending.gauge, x, y, width, height)) {
        stats.pixelLatencies.push(m.at - performance.timeOrigin - pixelsPending.since);
        pixelsPending = null;
      }
      stats.frames++;
      shownThisSecond++;
    }
  };
  // A digest of the pixels shown in a rectangle of the panel (for tests).
  let nextDigest = 0;
  window.panelPixels = (x, y, width, height) => new Promise((resolve) => {
    const id = ++nextDigest;
    digests.set(id, resolve);
    frames.postMessage({ digest: { id, x, y, width, height, panelWidth: panel.width } });
  });
  if (!canvas.transferControlToOffscreen) {
    say('This browser cannot draw on a worker thread (OffscreenCanvas): the panel\'s pictures cannot be shown. Any current Chromium, Firefox or Safari can.');
    return;
  }
  const offscreen = canvas.transferControlToOffscreen();
  frames.postMessage({ canvas: offscreen }, [offscreen]);
}

// Whether a rectangle of the canvas's pixels lies over the gauge's.
function overlapsGauge(label, x, y, width, height) {
  const g = panel.gauges.find((e) => e.label === label);
  if (!g) return false;
  const k = stats.frameWidth / panel.width;
  return x < (g.x + g.width) * k && x + width > g.x * k && y < (g.y + g.height) * k && y + height > g.y * k;
}

// ------------------------------------------------------------ mouse

// A page point in panel pixels, kept on the panel (a drag goes on past it).
function panelPoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = (event.clientX - box.left) * panel.width / box.width;
  const y = (event.clientY - box.top) * panel.height / box.height;
  return { x: Math.min(panel.width - 0.5, Math.max(0, x)), y: Math.min(panel.height - 0.5, Math.max(0, y)) };
}

function gaugeAt(point) {
  let found = null;  // the gauge added last lies on top
  for (const g of panel.gauges) {
    if (point.x >= g.x && point.y >= g.y && point.x < g.x + g.width && point.y < g.y + g.height) found = g.label;
  }
  return found;
}

// Only the newest pointer position matters: one request in flight at a time.
function latest(send) {
  let busy = false;
  let waiting = null;
  return async function go(value) {
    if (busy) {
      waiting = value;
      return;
    }
    busy = true;
    try {
      await send(value);
    } catch (error) {
      // said already
    }
    busy = false;
    if (waiting !== null) {
      const next = waiting;
      waiting = null;
      go(next);
    }
  };
}

let pressed = false;
let holdTimer = null;
let pendingLatency = null;

const sendMove = latest((point) => request('POST', '/api/mouse', { action: 'move', x: point.x, y: point.y }));
const sendHover = latest(async (point) => {
  const answer = await fetch(`/api/hover?x=${point.x}&y=${point.y}`).then((r) => r.json());
  canvas.style.cursor = kCursors[answer.cursor] || 'default';
  const parts = [];
  if (answer.gauge) parts.push(`${answer.gauge} (${answer.x}, ${answer.y})`);
  if (answer.area >= 0) parts.push(`area ${answer.area}: ${answer.flags.join(', ')}, cursor ${answer.cursor}`);
  if (answer.help_id) parts.push(`help ${'0x' + answer.help_id.toString(16).toUpperCase()}${answer.help ? ': ' + answer.help : ''}`);
  $('help').textContent = parts.length ? parts.join(' · ') : '\u00a0';
});

canvas.addEventListener('pointerdown', async (event) => {
  if (event.button !== 0) return;
  canvas.focus();
  canvas.setPointerCapture(event.pointerId);
  pressed = true;
  const point = panelPoint(event);
  pendingLatency = { gauge: gaugeAt(point), since: performance.now(), after: stats.lastEventIndex };
  pixelsPending = { since: performance.now(), gauge: pendingLatency.gauge };
  // The host lets go of a hold its page stops renewing.
  holdTimer = setInterval(() => request('POST', '/api/mouse', { action: 'hold' }).catch(() => {}), 500);
  try {
    await request('POST', '/api/mouse', { action: 'press', x: point.x, y: point.y });
  } catch (error) {
    // said already
  }
});

function letGo() {
  if (!pressed) return;
  pressed = false;
  clearInterval(holdTimer);
  request('POST', '/api/mouse', { action: 'release' }).catch(() => {});
}
canvas.addEventListener('pointerup', letGo);
canvas.addEventListener('pointercancel', letGo);
window.addEventListener('blur', letGo);

canvas.addEventListener('pointermove', (event) => {
  const point = panelPoint(event);
  if (pressed) sendMove(point); else sendHover(point);
});
canvas.addEventListener('pointerleave', () => {
  if (!pressed) $('help').textContent = '\u00a0';
});

// ------------------------------------------------------------ the pilot's controls

async function setControls(change) {
  try {
    controls = await request('POST', '/api/controls', change);
    showControls();
  } catch (error) {
    // said already
  }
}

function showControls() {
  $('engine').textContent = controls.engine_running ? 'Stop engine' : 'Start engine';
  if (document.activeElement !== $('throttle')) $('throttle').value = controls.throttle;
  if (document.activeElement !== $('pitch')) $('pitch').value = Math.round(controls.pitch);
  if (document.activeElement !== $('bank')) $('bank').value = Math.round(controls.bank);
  $('selection').value = String(controls.selection);
}

$('engine').addEventListener('click', () => setControls({ engine_running: !controls.engine_running }));
$('throttle').addEventListener('input', (e) => setControls({ throttle: Number(e.target.value) }));
$('pitch').addEventListener('change', (e) => setControls({ pitch: Number(e.target.value) }));
$('bank').addEventListener('change', (e) => setControls({ bank: Number(e.target.value) }));
$('level').addEventListener('click', () => setControls({ pitch: 0, bank: 0 }));
$('selection').addEventListener('change', (e) => setControls({ selection: Number(e.target.value) }));
// What each selection number picks in the radios' windows.
const kSelectionNames = { 0: 'none', 4: 'COM standby MHz', 5: 'COM standby kHz', 6: 'NAV standby MHz',
  7: 'NAV standby kHz', 8: 'NAV/ADF NAV standby MHz', 9: 'NAV/ADF NAV standby kHz', 19: 'ADF hundreds',
  20: 'ADF tens', 21: 'ADF units' };
for (const s of kSelections) $('selection').add(new Option(`${s} ${kSelectionNames[s] || ''}`.trim(), String(s)));

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
canvas.addEventListener('keydown', (event) => {
  const c = controls;
  const keys = {
    ArrowUp: () => ({ pitch: clamp(c.pitch - 2, -40, 40) }),
    ArrowDown: () => ({ pitch: clamp(c.pitch + 2, -40, 40) }),
    ArrowLeft: () => ({ bank: clamp(c.bank - 5, -60, 60) }),
    ArrowRight: () => ({ bank: clamp(c.bank + 5, -60, 60) }),
    PageUp: () => ({ throttle: clamp(Math.round((c.throttle + 0.1) * 100) / 100, 0, 1) }),
    PageDown: () => ({ throttle: clamp(Math.round((c.throttle - 0.1) * 100) / 100, 0, 1) }),
    e: () => ({ engine_running: !c.engine_running }),
    l: () => ({ pitch: 0, bank: 0 }),
    s: () => ({ selection: kSelections[(kSelections.indexOf(c.selection) + (event.shiftKey ? kSelections.length - 1 : 1)) % kSelections.length] }),
  };
  if (event.key === 'Escape') {
    event.preventDefault();
    leavePanel();
    return;
  }
  const change = keys[event.key] || keys[event.key.toLowerCase()];
  if (!change) return;
  event.preventDefault();
  setControls(change());
});

// ------------------------------------------------------------ sound

// The gauges' clicks as the simulated sound system played them.
let audio = null;
let muted = false;
function startSound() {
  if (!audio) audio = new AudioContext();
  if (audio.state === 'suspended') audio.resume();
}
for (const kind of ['pointerdown', 'touchend', 'keydown']) {
  document.addEventListener(kind, startSound, { capture: true });
}
$('mute').addEventListener('click', () => {
  muted = !muted;
  $('mute').textContent = muted ? 'Sound muted' : 'Sound on';
  if (!muted) startSound();
});
async function play(sound) {
  if (muted || !audio || audio.state !== 'running') return;
  const bytes = Uint8Array.from(atob(sound.wav), (c) => c.charCodeAt(0));
  try {
    const buffer = await audio.decodeAudioData(bytes.buffer);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start();
    stats.clicksHeard++;
  } catch (error) {
    say('a click could not be played: ' + error);
  }
}

// ------------------------------------------------------------ the inspector

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

async function setVariable(v, change) {
  try {
    const answer = await request('POST', '/api/variables', { variable: v.number, ...change });
    if (change.hold === false) say(`${answer.name} let go`, true);
    else say(`${answer.name} ${answer.held ? 'held at' : 'set to'} ${answer.value}`, true);
    return true;
  } catch (error) {
    return false;  // said already
  }
}

function buildVariables(variables) {
  const body = $('variables').tBodies[0];
  body.textContent = '';
  for (const v of variables) {
    const row = body.insertRow();
    row.dataset.number = v.number;
    row.title = v.meaning;
    cell(row, v.number, 'number');
    cell(row, v.name);
    cell(row, v.type + (v.unit ? ` (${v.unit})` : ''));
    cell(row, '', 'number value');
    cell(row, '', 'decoded');
    const input = document.createElement('input');
    input.name = v.name;
    input.setAttribute('aria-label', `set ${v.name}`);
    input.placeholder = v.type === 'code' ? '0x…' : 'number';
    input.addEventListener('keydown', async (event) => {
      if (event.key !== 'Enter') return;
      const hold = row.querySelector('input[type=checkbox]').checked;
      // Sent as typed: the host reads it as a flight's line.
      if (await setVariable(v, { value: input.value.trim(), ...(hold ? { hold: true } : {}) })) input.value = '';
    });
    row.insertCell().appendChild(input);
    const hold = document.createElement('input');
    hold.type = 'checkbox';
    hold.setAttribute('aria-label', `hold ${v.name}`);
    hold.addEventListener('change', async () => {
      const typed = input.value.trim();
      const ok = hold.checked
        ? await setVariable(v, { value: typed || String(row.dataset.raw), hold: true })
        : await setVariable(v, { hold: false });
      if (!ok) hold.checked = !hold.checked;
      else input.value = '';
    });
    row.insertCell().appendChild(hold);
  }
}

function showVariables(variables) {
  const body = $('variables').tBodies[0];
  if (body.rows.length !== variables.length) buildVariables(variables);
  variables.forEach((v, i) => {
    const row = body.rows[i];
    const shown = typeof v.value === 'number' ? String(Math.round(v.value * 1000) / 1000) : v.value;
    row.dataset.raw = typeof v.value === 'number' ? String(v.value) : v.value;
    const td = row.cells[3];
    if (td.textContent !== shown) {
      td.textContent = shown;
      td.classList.toggle('changed', lastVariables[v.number] !== undefined);
    } else {
      td.classList.remove('changed');
    }
    row.cells[4].textContent = v.decoded + (v.held ? ' · held' : '');
    row.classList.toggle('held', v.held);
    const box = row.cells[6].firstChild;
    if (document.activeElement !== box) box.checked = v.held;
    lastVariables[v.number] = shown;
  });
}

function showNamed(named) {
  const body = $('named').tBodies[0];
  const text = JSON.stringify(named);
  if (body.dataset.shown === text) return;
  body.dataset.shown = text;
  body.textContent = '';
  for (const n of named) {
    const row = body.insertRow();
    row.dataset.name = n.name;
    cell(row, n.name);
    cell(row, n.owner || 'nobody', n.owner ? '' : 'unowned');
    cell(row, n.type || '—');
    cell(row, n.value === null ? '—' : n.value, 'number value');
    cell(row, n.binders.length ? n.binders.join(', ') : 'nobody');
  }
}

function eventMatches(e) {
  const gauge = $('event-gauge').value;
  if (gauge && e.gauge !== gauge) return false;
  const filter = $('event-filter').value.trim().toLowerCase();
  if (!filter) return true;
  return [e.gauge, e.event, e.name, String(e.value), e.value_hex].some((t) => t && t.toLowerCase().includes(filter));
}

let eventsDirty = true;
function showEvents() {
  if (!eventsDirty) return;
  eventsDirty = false;
  // Folded, each distinct event (sender, number, value) shows once, where
  // it last came, with how often and since when: a switch that holds the
  // lights off every cycle does not bury a click.
  const fold = $('event-repeats').checked;
  const rows = [];
  const byKey = new Map();
  for (let i = events.length - 1; i >= 0 && rows.length < 300; --i) {
    const e = events[i];
    if (!eventMatches(e)) continue;
    const key = `${e.gauge}/${e.event}/${e.value}`;
    const folded = fold && byKey.get(key);
    if (folded) {
      folded.times++;
      folded.first = e.cycle;
      continue;
    }
    const row = { ...e, times: 1, first: e.cycle };
    byKey.set(key, row);
    rows.push(row);
  }
  const body = $('events').tBodies[0];
  body.textContent = '';
  for (const e of rows) {
    const row = body.insertRow();
    row.dataset.event = e.event;
    row.dataset.gauge = e.gauge || '';
    cell(row, e.times > 1 ? `${e.first}–${e.cycle}` : e.cycle, 'number');
    cell(row, e.gauge || '?');
    cell(row, e.event);
    cell(row, e.name || (e.applied ? '' : 'unknown to the aircraft'));
    cell(row, `${e.value} [${e.value_hex}]`, 'number');
    cell(row, e.times, 'number');
  }
  $('event-count').textContent = `${events.length} kept`;
}
for (const id of ['event-gauge', 'event-filter', 'event-repeats']) {
  $(id).addEventListener('input', () => { eventsDirty = true; showEvents(); });
}

function takeEvents(fresh) {
  if (!fresh.length) return;
  events.push(...fresh);
  if (events.length > kKeptEvents) events.splice(0, events.length - kKeptEvents);
  for (const e of fresh) {
    // Click to event: the first event of the pressed gauge after the press.
    if (pendingLatency && e.gauge === pendingLatency.gauge && e.index > pendingLatency.after) {
      stats.latencies.push(performance.now() - pendingLatency.since);
      pendingLatency = null;
    }
  }
  stats.lastEventIndex = fresh[fresh.length - 1].index;
  eventsDirty = true;
}

async function showStateDirectory() {
  try {
    const state = await request('GET', '/api/state-directory');
    const box = $('state');
    box.textContent = '';
    const line = (text, className) => {
      const p = document.createElement('p');
      p.textContent = text;
      if (className) p.className = className;
      box.appendChild(p);
      return p;
    };
    line(`Directory: ${state.path}`);
    line(`Settings store: ${state.registry.file} (${state.registry.key})`);
    if (state.registry.load_error) line(`Store could not be read: ${state.registry.load_error}`, 'hidden-flag');
    const table = document.createElement('table');
    table.id = 'radios';
    const head = table.createTHead().insertRow();
    for (const h of ['value', 'radio', 'field', 'code', 'frequency']) head.appendChild(document.createElement('th')).textContent = h;
    const body = table.createTBody();
    for (const r of state.registry.radios) {
      if (!r.stored) {
        const row = body.insertRow();
        cell(row, r.value); cell(row, r.radio); cell(row, 'not stored yet: the radio starts from its defaults');
        row.cells[2].colSpan = 3;
        continue;
      }
      for (const f of r.fields) {
        const row = body.insertRow();
        row.dataset.field = f.name;
        cell(row, r.value); cell(row, r.radio); cell(row, f.name); cell(row, f.code); cell(row, f.frequency, 'frequency');
      }
      if (r.problem) line(`${r.value}: ${r.problem}`, 'hidden-flag');
    }
    box.appendChild(table);
    const meter = state.hour_meter;
    line(`Hour meter (${meter.file}): ${meter.reading}` + (meter.present ? `, drums ${meter.drums.join(' ')}` : ''), 'hour-meter');
    for (const fault of state.faults) line(`State fault: ${fault}`, 'hidden-flag');
    line('The radios keep their standbys here when they are killed: when the server stops.', 'note');
  } catch (error) {
    // said already
  }
}
$('state-refresh').addEventListener('click', showStateDirectory);

// ------------------------------------------------------------ the live summary

let live = null;
function connectLive() {
  if (live) live.close();
  live = new EventSource('/api/live');
  live.onopen = () => { if (!serverDown) $('status').textContent = 'connected'; };
  live.onerror = () => serverLost();
  live.onmessage = (message) => {
    const summary = JSON.parse(message.data);
    stats.cycle = summary.cycle;
    $('status').textContent = `cycle ${summary.cycle}` + (summary.state.time.paused ? ' · paused' : '') +
      (summary.state.time.speed !== 1 ? ` · ${summary.state.time.speed}×` : '');
    controls = summary.state.controls;
    showSource(summary.state.source);
    showControls();
    showTime(summary.state.time);
    showVariables(summary.state.variables);
    showNamed(summary.state.named);
    takeEvents(summary.events);
    // Settled: played, muted, or failed to play.
    for (const s of summary.sounds) play(s).finally(() => stats.clicksSettled++);
  };
}
setInterval(showEvents, 200);

// ------------------------------------------------------------ time

let time = { paused: false, speed: 1 };
function showTime(now) {
  time = now;
  $('pause').textContent = now.paused ? 'Run' : 'Pause';
  $('pause').setAttribute('aria-pressed', String(now.paused));
  if (document.activeElement !== $('speed')) $('speed').value = String(now.speed);
}
async function setTime(change) {
  try {
    const answer = await request('POST', '/api/time', change);
    // Stepped while paused, the summary may not change: the cycle comes here.
    stats.cycle = answer.cycle;
    $('status').textContent = `cycle ${answer.cycle}` + (answer.paused ? ' · paused' : '');
    showTime(answer);
  } catch (error) {
    // said already
  }
}
$('pause').addEventListener('click', () => setTime({ paused: !time.paused }));
$('step-one').addEventListener('click', () => setTime({ step: 1 }));
$('step-n').addEventListener('click', () => setTime({ step: Number($('step-count').value) }));
$('speed').addEventListener('change', (e) => setTime({ speed: Number(e.target.value) }));

// ------------------------------------------------------------ the server's state

// Stopped: everything that would ask the server is shut behind an overlay.
// Back: the panel (maybe another one) is loaded anew, and the page says so.
let serverDown = false;
function serverLost() {
  if (serverDown || !panel) return;
  serverDown = true;
  letGo();
  $('status').textContent = 'server stopped';
  $('server-down').hidden = false;
  document.querySelector('main').inert = true;
  if (live) live.close();
  waitForServer();
}
async function waitForServer() {
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    try {
      const response = await fetch('/api/panel', { cache: 'no-store' });
      if (!response.ok) continue;
      const fresh = await response.json();
      await loadPanel(fresh);
      serverDown = false;
      $('server-down').hidden = true;
      document.querySelector('main').inert = false;
      say(`The server is back: panel reloaded (${fresh.gauges.length} gauges, ${fresh.width}×${fresh.height}), event log started anew.`, true);
      return;
    } catch (error) {
      // still down
    }
  }
}

// ------------------------------------------------------------ the mouse areas as keyboard targets

// Every mouse area of every gauge is a button over the panel, named by its
// help text: Enter or Space clicks its middle, arrow keys drag it.
let areaTargets = [];
function leavePanel() {
  letGo();
  const after = $('inspector').querySelector('summary');
  after.focus();
}
function targetPress(target, dx, dy) {
  const a = target.area;
  const x = target.gauge.x + (a.box.x + a.box.width / 2) * target.gauge.width / target.gaugeView.width;
  const y = target.gauge.y + (a.box.y + a.box.height / 2) * target.gauge.height / target.gaugeView.height;
  startSound();
  return (async () => {
    try {
      pendingLatency = { gauge: target.gauge.label, since: performance.now(), after: stats.lastEventIndex };
      await request('POST', '/api/mouse', { action: 'press', x, y });
      if (dx || dy) {
        const px = Math.min(panel.width - 0.5, Math.max(0, x + dx));
        const py = Math.min(panel.height - 0.5, Math.max(0, y + dy));
        await request('POST', '/api/mouse', { action: 'move', x: px, y: py });
      }
    } finally {
      await request('POST', '/api/mouse', { action: 'release' }).catch(() => {});
    }
  })().catch(() => {});
}
async function buildTargets() {
  const box = $('area-targets');
  box.textContent = '';
  areaTargets = [];
  for (const g of panel.gauges) {
    let view;
    try {
      view = await request('GET', `/api/gauges/${g.label}`);
    } catch (error) {
      continue;
    }
    for (const a of view.mouse_areas) {
      if (a.kind !== 'child' || !a.handler) continue;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'area-target';
      const drags = a.flag_names.some((f) => /move|drag/i.test(f));
      // Named by its help text; an area without one by its gauge and place.
      const where = `area ${a.index} at (${a.box.x}, ${a.box.y})`;
      button.setAttribute('aria-label', `${g.label} (${g.name}): ${a.help ? a.help + ', ' : ''}${where}${drags ? ', arrow keys drag' : ''}`);
      button.dataset.gauge = g.label;
      button.dataset.area = a.index;
      const target = { gauge: g, gaugeView: view, area: a, button };
      button.addEventListener('click', (event) => { event.preventDefault(); targetPress(target, 0, 0); });
      button.addEventListener('keydown', (event) => {
        const step = { ArrowUp: [0, -4], ArrowDown: [0, 4], ArrowLeft: [-4, 0], ArrowRight: [4, 0] }[event.key];
        if (event.key === 'Escape') { event.preventDefault(); leavePanel(); return; }
        if (!step) return;
        event.preventDefault();
        targetPress(target, step[0], step[1]);
      });
      // The mouse works the canvas under it.
      box.appendChild(button);
      areaTargets.push(target);
    }
  }
  placeTargets();
}
function placeTargets() {
  if (!panel) return;
  const k = canvas.clientWidth / panel.width;
  for (const t of areaTargets) {
    const a = t.area;
    const sx = t.gauge.width / t.gaugeView.width, sy = t.gauge.height / t.gaugeView.height;
    const style = t.button.style;
    style.left = ((t.gauge.x + a.box.x * sx) * k) + 'px';
    style.top = ((t.gauge.y + a.box.y * sy) * k) + 'px';
    style.width = (a.box.width * sx * k) + 'px';
    style.height = (a.box.height * sy * k) + 'px';
  }
}

// A simulator behind the panel: its state in a line, marked when stale.
function showSource(source) {
  const shown = $('source');
  shown.hidden = source === undefined;
  if (source === undefined) return;
  shown.textContent = source;
  shown.classList.toggle('stale', !/streaming/.test(source));
}

// ------------------------------------------------------------ the exploded view

// One gauge taken apart: its picture as drawn (pick an element or a mouse
// area by clicking it), each element drawn alone on its own layer, spread
// apart, and each element's record. Refreshed twice a second while in sight.
let explodeLabel = null;
let explodeTimer = null;
let hoveredElement = -1;
let hoveredArea = -1;
let explodeView = null;
let explodePictureVersion = null;
let explodeInSight = true;
// Per element: { width, height, data } of its layer's alpha, for picking (kept
// until the layer's next picture has come).
let layerAlpha = [];
const kLayerGap = 34;     // CSS px between layers in the stack, at most
const kStackWidth = 460;  // CSS px the stack takes across, at most
// The isometric view of the layers: x' = a (x - y), y' = b (x + y).
const kIso = { a: Math.cos(Math.PI / 6), b: 0.5 };

function svg(tag, attributes, parent) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
  parent.appendChild(node);
  return node;
}

function drawOverlay() {
  const overlay = $('explode-overlay');
  overlay.textContent = '';
  if (!explodeView) return;
  overlay.setAttribute('viewBox', `0 0 ${explodeView.width} ${explodeView.height}`);
  if ($('show-areas').checked || hoveredArea >= 0) {
    for (const a of explodeView.mouse_areas) {
      if (a.kind !== 'child') continue;
      if (!$('show-areas').checked && a.index !== hoveredArea) continue;
      svg('rect', { class: a.index === hoveredArea ? 'area picked' : 'area', 'data-area': a.index, x: a.box.x, y: a.box.y,
                    width: a.box.width, height: a.box.height, 'vector-effect': 'non-scaling-stroke' }, overlay);
      svg('text', { x: a.box.x + 1, y: a.box.y + 5, 'font-size': 5 }, overlay).textContent = a.index;
    }
  }
  const e = explodeView.elements[hoveredElement];
  if (e) {
    const o = e.outline;
    svg('rect', { class: 'outline', id: 'element-outline', x: o.x, y: o.y, width: Math.max(o.width, 1),
                  height: Math.max(o.height, 1), 'vector-effect': 'non-scaling-stroke' }, overlay);
  }
  for (const img of $('explode-layers').children) img.classList.toggle('hovered', Number(img.dataset.index) === hoveredElement);
  for (const row of $('elements').tBodies[0].rows) row.classList.toggle('hovered', Number(row.dataset.index) === hoveredElement);
  for (const row of $('areas').tBodies[0].rows) row.classList.toggle('hovered', Number(row.dataset.index) === hoveredArea);
}

function hoverElement(index) { hoveredElement = index; drawOverlay(); }
function hoverArea(index) { hoveredArea = index; drawOverlay(); }

function buildExploded(view) {
  const elements = $('elements').tBodies[0];
  elements.textContent = '';
  for (const e of view.elements) {
    const row = elements.insertRow();
    row.dataset.index = e.index;
    cell(row, e.index, 'number');
    cell(row, '\u00a0\u00a0'.repeat(e.depth) + e.kind);
    cell(row, e.resource_id === null ? '—' : e.resource_id, 'number');
    cell(row, `(${e.position.x}, ${e.position.y})`);
    cell(row, '');
    cell(row, '');
    cell(row, '', 'number');
    cell(row, '');
    const pictures = row.insertCell();
    for (const id of e.pictures) {
      const img = document.createElement('img');
      img.src = `/api/gauges/${view.label}/pictures/${id}.png`;
      img.alt = `bitmap ${id}`;
      img.title = `bitmap ${id}`;
      pictures.appendChild(img);
    }
    row.addEventListener('mouseenter', () => hoverElement(e.index));
    row.addEventListener('mouseleave', () => hoverElement(-1));
  }
  const areas = $('areas').tBodies[0];
  areas.textContent = '';
  for (const a of view.mouse_areas) {
    const row = areas.insertRow();
    row.dataset.index = a.index;
    cell(row, a.index, 'number');
    cell(row, a.kind);
    cell(row, a.kind === 'parent' && a.box.width === 0 ? 'the whole gauge' : `(${a.box.x}, ${a.box.y}) ${a.box.width}×${a.box.height}`);
    cell(row, a.flag_names.length ? `${a.flags} ${a.flag_names.join(', ')}` : a.flags);
    cell(row, `${a.cursor} ${a.cursor_name}`);
    cell(row, a.help ? `${a.help_id} ${a.help}` : a.help_id);
    cell(row, a.handler ? 'yes' : 'no');
    if (a.kind === 'child') {
      row.addEventListener('mouseenter', () => hoverArea(a.index));
      row.addEventListener('mouseleave', () => hoverArea(-1));
    }
  }
  // The layers, bottom (the background) first, each lifted above the one
  // before, every one tipped back the same (an isometric view).
  const stack = $('explode-layers');
  stack.textContent = '';
  const fit = Math.min(1, kStackWidth / (kIso.a * (view.width + view.height)));
  const lifted = Math.min(kLayerGap, 400 / Math.max(1, view.elements.length - 1));
  const top = (view.elements.length - 1) * lifted;
  stack.style.width = (kIso.a * (view.width + view.height) * fit) + 'px';
  stack.style.height = (kIso.b * (view.width + view.height) * fit + top) + 'px';
  for (const e of view.elements) {
    const img = document.createElement('img');
    img.dataset.index = e.index;
    img.alt = `layer ${e.index}: ${e.kind}`;
    img.style.width = view.width * fit + 'px';
    img.style.height = view.height * fit + 'px';
    img.style.left = (kIso.a * view.height * fit) + 'px';
    img.style.top = (top - e.index * lifted) + 'px';
    img.addEventListener('mouseenter', () => hoverElement(e.index));
    img.addEventListener('mouseleave', () => hoverElement(-1));
    stack.appendChild(img);
  }
  stack.dataset.fit = fit;
  layerAlpha = [];
}

// A string shows its text; other elements their value.
function valueOf(e) {
  return e.text !== undefined ? `"${e.text}"` : String(Math.round(e.value * 100) / 100);
}

function showExploded(view) {
  const rows = $('elements').tBodies[0].rows;
  for (const e of view.elements) {
    const row = rows[e.index];
    if (!row) continue;
    const flags = e.image_flag_names.length ? `${e.image_flags} ${e.image_flag_names.join(', ')}` : e.image_flags;
    row.cells[4].textContent = flags;
    row.cells[4].className = e.hidden ? 'hidden-flag' : '';
    row.cells[5].textContent = e.variables.length
      ? e.variables.map((v) => `${v.role}: ${v.named ? '"' + v.named + '"' : (v.name || '') + ' #' + v.number}`).join('; ')
      : '—';
    row.cells[6].textContent = valueOf(e);
    row.cells[7].textContent = e.shows;
  }
}

// The layers' pictures, and each one's alpha kept for picking.
function loadLayers(view, version) {
  const layerScale = Math.min(4, scale);
  for (const img of $('explode-layers').children) {
    const index = Number(img.dataset.index);
    fetch(`/api/gauges/${view.label}/layers/${index}.png?scale=${layerScale}`)
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(String(r.status)))))
      .then(async (blob) => {
        if (version !== explodePictureVersion) return;
        const url = URL.createObjectURL(blob);
        img.onload = () => URL.revokeObjectURL(url);
        img.src = url;
        const bitmap = await createImageBitmap(blob);
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        layerAlpha[index] = { width: bitmap.width, height: bitmap.height, data: g.getImageData(0, 0, bitmap.width, bitmap.height).data };
        bitmap.close();
      })
      .catch(() => {});
  }
}

// The element on top at a point of the gauge (background pixels): the last
// in drawing order whose layer is not see-through there.
function elementAt(x, y) {
  for (let i = explodeView.elements.length - 1; i >= 0; --i) {
    const alpha = layerAlpha[i];
    if (!alpha) continue;
    const px = Math.floor(x * alpha.width / explodeView.width), py = Math.floor(y * alpha.height / explodeView.height);
    if (px < 0 || py < 0 || px >= alpha.width || py >= alpha.height) continue;
    if (alpha.data[(py * alpha.width + px) * 4 + 3] > 0) return i;
  }
  return -1;
}

// The mouse area the host would give a press at the point (the first child
// area that holds it).
function areaAt(x, y) {
  for (const a of explodeView.mouse_areas) {
    if (a.kind !== 'child') continue;
    if (x >= a.box.x && y >= a.box.y && x < a.box.x + a.box.width && y < a.box.y + a.box.height) return a.index;
  }
  return -1;
}

function pick(element, area) {
  hoveredElement = element;
  hoveredArea = area;
  drawOverlay();
  const parts = [];
  const e = explodeView.elements[element];
  if (e) parts.push(`element ${e.index}: ${e.kind}${e.resource_id === null ? '' : ' ' + e.resource_id}, ${valueOf(e)}, ${e.shows}`);
  const a = explodeView.mouse_areas[area];
  if (a) parts.push(`mouse area ${a.index}: ${a.flag_names.join(', ') || a.flags}${a.help ? ', ' + a.help : ''}`);
  $('picked').textContent = parts.length ? 'Picked ' + parts.join('; ') : 'Nothing there';
}

// A click on the layers picks the topmost layer that is not see-through there.
$('explode-layers').addEventListener('click', (event) => {
  if (!explodeView) return;
  const fit = Number($('explode-layers').dataset.fit);
  for (const img of [...$('explode-layers').children].reverse()) {
    const box = img.getBoundingClientRect();
    // The layer's own corner is its box's top and its left edge's middle:
    // undo the isometric turn from there.
    const dx = event.clientX - (box.left + kIso.a * explodeView.height * fit);
    const dy = event.clientY - box.top;
    const x = (dx / kIso.a + dy / kIso.b) / 2 / fit, y = (dy / kIso.b - dx / kIso.a) / 2 / fit;
    const index = Number(img.dataset.index);
    const alpha = layerAlpha[index];
    if (!alpha || x < 0 || y < 0 || x >= explodeView.width || y >= explodeView.height) continue;
    const px = Math.floor(x * alpha.width / explodeView.width), py = Math.floor(y * alpha.height / explodeView.height);
    if (alpha.data[(py * alpha.width + px) * 4 + 3] > 0) {
      pick(index, areaAt(x, y));
      return;
    }
  }
});

$('explode-image').addEventListener('click', (event) => {
  if (!explodeView) return;
  const box = $('explode-image').getBoundingClientRect();
  const x = (event.clientX - box.left) * explodeView.width / box.width;
  const y = (event.clientY - box.top) * explodeView.height / box.height;
  pick(elementAt(x, y), areaAt(x, y));
});

async function refreshExploded() {
  if (!explodeLabel || !explodeInSight || document.hidden) return;
  const label = explodeLabel;
  try {
    const view = await request('GET', `/api/gauges/${label}`);
    if (label !== explodeLabel) return;
    const rebuilt = !explodeView || explodeView.label !== view.label || explodeView.elements.length !== view.elements.length;
    explodeView = view;
    if (rebuilt) {
      buildExploded(view);
      explodePictureVersion = null;
    }
    showExploded(view);
    const version = `${view.picture_version}@${scale}`;
    if (version === explodePictureVersion) {
      drawOverlay();
      return;
    }
    explodePictureVersion = version;
    loadLayers(view, version);
    const image = await fetch(`/api/gauges/${label}/image.png?scale=${Math.min(4, 2 * scale)}`);
    const url = URL.createObjectURL(await image.blob());
    const img = $('explode-image');
    img.onload = () => URL.revokeObjectURL(url);
    const zoom = Math.min(2, Math.max(1, 480 / view.width));
    img.style.width = view.width * zoom + 'px';
    img.style.height = view.height * zoom + 'px';
    img.src = url;
    drawOverlay();
  } catch (error) {
    // said already
  }
}

function explode(label) {
  explodeLabel = label;
  explodeView = null;
  explodePictureVersion = null;
  hoveredElement = -1;
  hoveredArea = -1;
  $('picked').textContent = '';
  refreshExploded();
}
// Twice a second while the view is in sight; nothing is asked for while it
// is scrolled away or the page is hidden.
explodeTimer = setInterval(refreshExploded, 500);
new IntersectionObserver((seen) => {
  const was = explodeInSight;
  explodeInSight = seen[seen.length - 1].isIntersecting;
  if (explodeInSight && !was) refreshExploded();
}).observe($('exploded'));
document.addEventListener('visibilitychange', () => { if (!document.hidden) refreshExploded(); });
$('explode-gauge').addEventListener('change', (e) => explode(e.target.value));
$('show-areas').addEventListener('change', drawOverlay);

// ------------------------------------------------------------ start

async function loadPanel(fresh) {
  panel = fresh;
  frames.postMessage({ again: true });
  events = [];
  eventsDirty = true;
  lastVariables = {};
  $('variables').tBodies[0].textContent = '';
  sizeCanvas();
  for (const id of ['explode-gauge', 'zoom-gauge']) {
    while ($(id).options.length > (id === 'zoom-gauge' ? 1 : 0)) $(id).remove($(id).options.length - 1);
  }
  while ($('event-gauge').options.length > 1) $('event-gauge').remove(1);
  for (const g of panel.gauges) {
    $('explode-gauge').add(new Option(`${g.label} (${g.name})`, g.label));
    $('event-gauge').add(new Option(g.label, g.label));
    $('zoom-gauge').add(new Option(g.label, g.label));
  }
  connectLive();
  showStateDirectory();
  explode(panel.gauges.length ? panel.gauges[0].label : null);
  await buildTargets();
}

// Save PNG: the picture downloads; a refused mark says why.
$('save-png').addEventListener('click', async () => {
  const mark = $('mark').value.trim();
  try {
    const response = await fetch('/api/panel.png' + (mark ? '?mark=' + encodeURIComponent(mark) : ''));
    if (!response.ok) {
      const answer = await response.json().catch(() => ({}));
      say(answer.error || `Save PNG: ${response.status}`);
      return;
    }
    const name = (/filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '') || [])[1] || 'panel.png';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await response.blob());
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    say(`saved ${name}`, true);
  } catch (error) {
    serverLost();
  }
});

// Zoom into one gauge: the panel is shown larger and scrolled to it.
$('zoom-gauge').addEventListener('change', (e) => {
  const g = panel.gauges.find((x) => x.label === e.target.value);
  const box = $('panel-box');
  if (!g) {
    box.style.width = '';
    box.style.maxWidth = (panel.width * 2) + 'px';
  } else {
    const frame = $('panel-frame');
    // As wide as the screen, and enough for its smallest area to be a
    // 24 px touch target.
    let smallest = Infinity;
    for (const t of areaTargets) {
      if (t.gauge.label !== g.label) continue;
      const sx = t.gauge.width / t.gaugeView.width, sy = t.gauge.height / t.gaugeView.height;
      smallest = Math.min(smallest, t.area.box.width * sx, t.area.box.height * sy);
    }
    const factor = Math.max(frame.clientWidth / g.width, smallest < Infinity ? 24 / smallest : 0);
    box.style.maxWidth = 'none';
    box.style.width = (panel.width * factor) + 'px';
    requestAnimationFrame(() => {
      frame.scrollLeft = g.x * factor;
      frame.scrollTop = g.y * factor;
      $('panel-box').scrollIntoView({ block: 'nearest' });
    });
  }
  rescale();
});

async function start() {
  await loadPanel(await request('GET', '/api/panel'));
  watchZoom();
  receiveFrames();
}
start();
