// The viewer page: show an image, let the user drag a rectangle on it, draw
// the outline the server's library call returns, and let the user correct
// it, the server measuring and reviewing what the user made.
import { History } from './history.js';
import { closedChain, dragWeights, dragged, nearestPoint, outlineCsv, replaceStretch } from './outline-edit.js';
import { View } from './view.js';

const RECTANGLE_COLOUR = '#ffff00';  // as the command line's overlay: yellow box,
const OUTLINE_COLOUR = '#ff00ff';    // magenta outline,
const LONG_AXIS_COLOUR = '#00ffff';  // cyan long axis,
const SHORT_AXIS_COLOUR = '#ff8c00'; // orange short axis,
const CALLIPER_COLOUR = '#ffffff';   // white width and depth callipers
const STROKE_COLOUR = '#7cf';        // a stretch or outline being drawn by hand

// Distances on screen, in CSS pixels.
const HIT_DISTANCE = 8;     // a press this near the outline takes hold of it
const DRAG_RADIUS = 60;     // the stretch of outline that follows a dragged point
const CLICK_DISTANCE = 3;   // a press that moves less is a click, not a drag
// While a point is dragged the server measures the outline at most every
// this many milliseconds, one request at a time, the latest outline winning.
const LIVE_INTERVAL_MS = 150;

const el = (id) => document.getElementById(id);
const canvas = el('canvas');
const context = canvas.getContext('2d');

const state = {
  bytes: null,      // the image file as opened, uploaded again should the server let it go
  upload: '',       // the server's id for it (POST /api/uploads)
  dicom: null,      // a DICOM image's patient and study ({patient_name, patient_id, study_date})
  name: 'image',    // file stem for the downloads
  image: null,      // the server's rendition of the pixels the library sees
  frame: 1,         // the frame shown, of `frames` (DICOM cine loops hold several)
  frames: 1,
  scale: 1,         // CSS pixels per image pixel at zoom 1
  view: new View(), // zoom, pan, brightness and contrast
  rect: null,       // {x, y, width, height} in image pixels
  outline: null,    // {points: [[x, y], ...], source: 'library' | 'user'}: the outline shown
  result: null,     // the server's document for `outline` (its measurements may lag a drag)
  fields: { measurements: [], descriptors: [] },  // how to list a document's fields (/api/fields)
  document: '',     // the last complete document's text, saved as it came
  settled: false,   // `result` is the complete document of `outline` (reviewed)
  gesture: null,    // what the pointer is doing: see the pointer handlers
  tool: 'move',     // 'move' points, 'redraw' a stretch, 'freehand' (a new outline)
  spacing: '',      // the user's millimetres per pixel as the API takes them ('' for none)
  calibrating: null,  // {points: [...]} while two clicks measure a known distance
  history: new History(),
  request: 0,       // number of the latest request whose answer is shown; older answers are dropped
  live: { busy: false, due: false, last: 0, timer: 0 },  // the measurements asked for during a drag
  spaceHeld: false,
};

function showError(message) {
  el('error').textContent = message;
  el('error').hidden = !message;
}

function setStatus(text) { el('status').textContent = text; }

async function errorOf(response) {
  try {
    const body = await response.json();
    if (body && typeof body.error === 'string') return body.error;
  } catch (e) { /* not JSON */ }
  return `HTTP ${response.status}`;
}

function frameQuery() {
  return state.frames > 1 ? `&frame=${state.frame}` : '';
}

function rectQuery(r) {
  return `x=${r.x}&y=${r.y}&width=${r.width}&height=${r.height}${frameQuery()}`;
}

function spacingQuery() {
  return state.spacing ? `&spacing=${encodeURIComponent(state.spacing)}` : '';
}

// The query of a request about `rect` and its outline.
function outlineQuery(rect, review) {
  return `name=${encodeURIComponent(state.name)}&${rectQuery(rect)}${spacingQuery()}` +
         (review ? `&review=${review}` : '');
}

// The body that carries the user's outline; the library's needs none.
function outlineBody(outline) {
  return outline && outline.source === 'user' ? outlineCsv(outline.points) : null;
}

// The downloads' file stem: a cine loop's say which frame they are of.
function fileStem() {
  return state.frames > 1 ? `${state.name}_frame${state.frame}` : state.name;
}

// ---- talking to the server ----------------------------------------------

// Keeps the file on the server, which answers with its id and frames.
async function uploadFile(blob) {
  const response = await fetch('/api/uploads', { method: 'POST', body: blob });
  if (!response.ok) throw new Error(await errorOf(response));
  return response.json();
}

// POST /api/KIND about the upload; a server that has let the upload go (or
// was restarted) is given the file again, once.
async function api(kind, query, body) {
  for (let attempt = 0; ; ++attempt) {
    const response = await fetch(`/api/${kind}?upload=${state.upload}${query ? `&${query}` : ''}`,
      { method: 'POST', body: body === null || body === undefined ? undefined : body });
    if (response.status !== 410 || attempt > 0 || !state.bytes) return response;
    state.upload = (await uploadFile(state.bytes)).upload;
  }
}

// ---- loading an image ----------------------------------------------------

// `frame`: another frame of the image already open (its rectangle is kept).
async function loadImage(blob, name, frame) {
  showError('');
  setStatus('Loading…');
  let response;
  try {
    if (!frame) {
      const kept = await uploadFile(blob);
      Object.assign(state, { upload: kept.upload, bytes: blob, frames: kept.frames, dicom: kept.dicom || null });
    }
    response = await api('preview', frame ? `frame=${frame}` : '');
  } catch (e) {
    setStatus('');
    showError(e instanceof TypeError ? `The viewer is not answering: ${e.message}` : `Cannot open ${name}: ${e.message}`);
    return;
  }
  if (!response.ok) {
    setStatus('');
    showError(`Cannot open ${name}: ${await errorOf(response)}`);
    return;
  }
  const url = URL.createObjectURL(await response.blob());
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (e) {
    URL.revokeObjectURL(url);
    showError(`Cannot show ${name}`);
    return;
  }
  if (state.image) URL.revokeObjectURL(state.image.src);
  const frames = Math.max(1, Number(response.headers.get('X-Frame-Count')) || 1);
  const keep = frame ? { rect: state.rect } : { rect: null, name: name.replace(/\.[^.]*$/, '') || 'image' };
  Object.assign(state, { image, gesture: null, outline: null, result: null, settled: false, document: '',
                         frame: frame || 1, frames, ...keep });
  if (!frame) state.view.reset();
  state.view.clamp(image.naturalWidth, image.naturalHeight);
  ++state.request;
  // A frame starts its own steps, from the rectangle it keeps.
  state.history.clear(state.rect ? { rect: { ...state.rect }, outline: null, doc: null, bare: true } : null);
  setTool('move');
  el('hint').hidden = true;
  showFramePicker();
  showPatient();
  const of = frames > 1 ? `, frame ${state.frame} of ${frames}` : '';
  setStatus(`${frame ? state.name : name}: ${image.naturalWidth} × ${image.naturalHeight}${of}. ` +
            (state.rect ? 'Enter outlines the rectangle on this frame.' : 'Drag a rectangle around the lesion.'));
  showResult();
  layout();
  // Enter, arrow keys and undo go to the image again, out of the frame box.
  canvas.focus();
  // Other parts of the page (the study browser) follow what is shown.
  document.dispatchEvent(new Event('viewer:image'));
}

// Whose image it is, for a DICOM image: name (family name first), ID,
// study date and the frame shown.
function personName(pn) {
  const [family, given, middle, prefix, suffix] = (pn || '').split('=')[0].split('^');
  const first = [prefix, given, middle].filter(Boolean).join(' ');
  return [family, [first, suffix].filter(Boolean).join(' ')].filter(Boolean).join(', ');
}

function studyDate(da) {
  return /^\d{8}$/.test(da || '') ? `${da.slice(0, 4)}-${da.slice(4, 6)}-${da.slice(6)}` : da || '';
}

function showPatient() {
  const d = state.dicom;
  el('patient').hidden = !d;
  if (!d) return;
  const parts = [personName(d.patient_name) || 'No patient name',
                 d.patient_id ? `ID ${d.patient_id}` : '', d.study_date ? `study ${studyDate(d.study_date)}` : '',
                 state.frames > 1 ? `frame ${state.frame} of ${state.frames}` : ''];
  el('patient').textContent = parts.filter(Boolean).join(' · ');
}

// Multi-frame images (DICOM cine loops): one frame at a time.
function showFramePicker() {
  el('frame-picker').hidden = state.frames <= 1;
  el('frame').max = String(state.frames);
  el('frame').value = String(state.frame);
  el('frame-count').textContent = String(state.frames);
}

el('frame').addEventListener('change', () => {
  const frame = Math.round(Number(el('frame').value));
  if (!state.bytes || !(frame >= 1 && frame <= state.frames) || frame === state.frame) {
    el('frame').value = String(state.frame);
    return;
  }
  loadImage(state.bytes, state.name, frame);
});

// Two pickers: one filtered to the formats' extensions and media types, one
// for a file of any name.
for (const id of ['file', 'any-file']) {
  el(id).addEventListener('change', () => {
    const file = el(id).files[0];
    if (file) loadImage(file, file.name);
    el(id).value = '';
    el('example').value = '';
  });
}

// The filter and its tooltip come from the server's table of formats.
async function showFormats() {
  try {
    const response = await fetch('/api/formats');
    if (!response.ok) return;
    const { formats, names } = await response.json();
    el('file').accept = [...formats.flatMap((f) => f.extensions), ...formats.map((f) => f.media_type)].join(',');
    el('open-image').title = `${names}; or drop a file on the page`;
  } catch (e) { /* the picker then offers every file */ }
}

el('example').addEventListener('change', async () => {
  const option = el('example').selectedOptions[0];
  if (!option || !option.value) return;
  const response = await fetch(option.value);
  if (!response.ok) {
    showError(`Cannot load the example: ${await errorOf(response)}`);
    return;
  }
  await loadImage(await response.blob(), option.textContent);
});

async function listExamples() {
  try {
    const response = await fetch('/api/examples');
    if (!response.ok) return;
    for (const example of await response.json()) {
      const option = document.createElement('option');
      option.value = example.image;
      option.textContent = example.name;
      const r = example.roi;
      option.title = `suggested rectangle ${r.x},${r.y} ${r.width}×${r.height}`;
      el('example').append(option);
    }
  } catch (e) { /* the page works without examples */ }
}

// Dropping a file anywhere on the page opens it.
const stage = el('stage');
window.addEventListener('dragover', (e) => {
  e.preventDefault();
  stage.classList.add('dropping');
});
window.addEventListener('dragleave', () => stage.classList.remove('dropping'));
window.addEventListener('drop', (e) => {
  e.preventDefault();
  stage.classList.remove('dropping');
  const file = e.dataTransfer.files[0];
  if (file) loadImage(file, file.name);
});

// ---- drawing -------------------------------------------------------------

// The image as large as the stage allows, keeping its aspect.
function layout() {
  if (!state.image) return;
  const w = state.image.naturalWidth, h = state.image.naturalHeight;
  state.scale = Math.min(stage.clientWidth / w, stage.clientHeight / h);
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${w * state.scale}px`;
  canvas.style.height = `${h * state.scale}px`;
  canvas.width = Math.round(w * state.scale * ratio);
  canvas.height = Math.round(h * state.scale * ratio);
  draw();
}
// The stage changes size with the window and with the header, which wraps
// as buttons appear.
new ResizeObserver(() => layout()).observe(stage);

// Image coordinates to the canvas's device pixels, through the view.
function deviceScale() { return canvas.width / state.image.naturalWidth * state.view.zoom; }
function toCanvas(x, y) {
  const k = deviceScale();
  return [(x - state.view.left) * k, (y - state.view.top) * k];
}

function tracePath(points, close) {
  context.beginPath();
  points.forEach(([x, y], i) => {
    const [cx, cy] = toCanvas(x + 0.5, y + 0.5);  // through the centres of the pixels
    if (i === 0) context.moveTo(cx, cy);
    else context.lineTo(cx, cy);
  });
  if (close) context.closePath();
}

function draw() {
  if (!state.image) return;
  const w = state.image.naturalWidth, h = state.image.naturalHeight, v = state.view;
  const ratio = window.devicePixelRatio || 1;
  const k = deviceScale();  // device pixels per image pixel
  context.setTransform(1, 0, 0, 1, 0, 0);
  // Enlarged pixels stay sharp; reduced images are smoothed.
  context.imageSmoothingEnabled = k < 1;
  context.filter = v.filter;
  context.drawImage(state.image, v.left, v.top, w / v.zoom, h / v.zoom, 0, 0, canvas.width, canvas.height);
  context.filter = 'none';
  const r = state.rect;
  if (r) {
    context.strokeStyle = RECTANGLE_COLOUR;
    context.lineWidth = Math.max(1, ratio);
    context.setLineDash(state.gesture && state.gesture.kind === 'rect' ? [6, 4] : []);
    const [x0, y0] = toCanvas(r.x, r.y);
    context.strokeRect(x0, y0, r.width * k, r.height * k);
    context.setLineDash([]);
  }
  const g = state.gesture;
  const points = g && g.kind === 'move' ? g.shown : state.outline && state.outline.points;
  const drawing = g && g.kind === 'rect' && g.active;
  if (points && points.length > 0 && !drawing && !(g && g.kind === 'freehand')) {
    context.strokeStyle = OUTLINE_COLOUR;
    context.fillStyle = OUTLINE_COLOUR;
    context.lineWidth = Math.max(1.5, 2 * ratio);
    context.lineJoin = 'round';
    if (points.length === 1) {
      const [cx, cy] = toCanvas(points[0][0] + 0.5, points[0][1] + 0.5);
      context.beginPath();
      context.arc(cx, cy, context.lineWidth * 1.5, 0, 2 * Math.PI);
      context.fill();
    } else {
      tracePath(points, true);
      // An outline the review flags is drawn dashed, as on the overlay.
      const review = state.result && state.result.review;
      context.setLineDash(review && review.flag && !g ? [8, 5] : []);
      context.stroke();
      context.setLineDash([]);
    }
    // Both diameters, as the overlay draws them.
    const m = (state.result && state.result.measurements) || {};
    for (const [ends, colour] of [[m.long_axis_endpoints, LONG_AXIS_COLOUR],
                                  [m.short_axis_endpoints, SHORT_AXIS_COLOUR]]) {
      if (!ends || ends.length !== 2) continue;
      context.strokeStyle = colour;
      context.lineWidth = Math.max(1, ratio);
      tracePath(ends, false);
      context.stroke();
    }
    // The width along its row and the depth along its column, a tick across
    // each end, as the overlay draws them; on the middle of a device pixel,
    // crisp rather than blurred over two.
    const tick = 4 * ratio;
    for (const ends of [m.width_endpoints, m.depth_endpoints]) {
      if (!ends || ends.length !== 2) continue;
      const [a, b] = ends.map(([x, y]) => toCanvas(x + 0.5, y + 0.5).map((c) => Math.floor(c) + 0.5));
      const across = a[1] === b[1] ? [0, tick] : [tick, 0];
      context.strokeStyle = CALLIPER_COLOUR;
      context.lineWidth = Math.max(1, ratio);
      context.beginPath();
      context.moveTo(...a);
      context.lineTo(...b);
      for (const [x, y] of [a, b]) {
        context.moveTo(x - across[0], y - across[1]);
        context.lineTo(x + across[0], y + across[1]);
      }
      context.stroke();
    }
  }
  // What is being drawn by hand: a stretch, a whole outline, a distance.
  const hand = g && (g.kind === 'stroke' || g.kind === 'freehand') ? g.stroke
    : state.calibrating ? state.calibrating.points : null;
  if (hand && hand.length > 0) {
    context.strokeStyle = STROKE_COLOUR;
    context.lineWidth = Math.max(1.5, 2 * ratio);
    tracePath(hand, false);
    context.stroke();
    for (const [x, y] of state.calibrating ? hand : []) {
      const [cx, cy] = toCanvas(x + 0.5, y + 0.5);
      context.beginPath();
      context.arc(cx, cy, 3 * ratio, 0, 2 * Math.PI);
      context.stroke();
    }
  }
}

// ---- the pointer -------------------------------------------------------

// The image point under the pointer, in pixel coordinates (pixel (x, y)
// spans x..x+1), not rounded.
function imagePointAt(event) {
  const box = canvas.getBoundingClientRect();
  const w = state.image.naturalWidth, h = state.image.naturalHeight;
  return state.view.toImage([(event.clientX - box.left) / box.width, (event.clientY - box.top) / box.height], w, h);
}

// The image pixel under the pointer, clamped to the image.
function pixelAt(event) {
  const [x, y] = imagePointAt(event);
  const w = state.image.naturalWidth, h = state.image.naturalHeight;
  return { x: Math.min(w - 1, Math.max(0, Math.floor(x))), y: Math.min(h - 1, Math.max(0, Math.floor(y))) };
}

// The pointer as an outline point ([x, y] of pixel centres' grid), clamped
// to the image.
function outlinePointAt(event) {
  const [x, y] = imagePointAt(event);
  const w = state.image.naturalWidth, h = state.image.naturalHeight;
  return [Math.min(w - 1, Math.max(0, x - 0.5)), Math.min(h - 1, Math.max(0, y - 0.5))];
}

// CSS pixels on screen per image pixel, as the image is shown now.
function screenScale() { return state.scale * state.view.zoom; }

// The rectangle spans the pixel where the drag began and the one where it
// ends, both included.
function rectBetween(a, b) {
  return {
    x: Math.min(a.x, b.x), y: Math.min(a.y, b.y),
    width: Math.abs(a.x - b.x) + 1, height: Math.abs(a.y - b.y) + 1,
  };
}

function showRect() {
  const r = state.rect;
  el('rectangle').textContent = r ? `Rectangle ${r.x},${r.y} ${r.width} × ${r.height}` : '';
}

// What a press starts, by where it is and the tool chosen:
//   pan       the middle button, or the left one with Space held
//   measure   a click of the two that measure a known distance
//   freehand  a new outline, drawn whole ("Draw by hand")
//   move      on the outline with "Move points": the point and its
//             neighbours follow the pointer
//   stroke    on the outline with "Redraw a stretch": the stretch between
//             press and release is replaced by what is drawn
//   rect      anywhere else: a new rectangle, once the pointer has moved
canvas.addEventListener('pointerdown', (e) => {
  if (!state.image || (e.button !== 0 && e.button !== 1)) return;
  canvas.setPointerCapture(e.pointerId);
  canvas.focus();
  e.preventDefault();
  const at = outlinePointAt(e), screen = [e.clientX, e.clientY];
  if (e.button === 1 || state.spaceHeld) {
    state.gesture = { kind: 'pan', screen };
    return;
  }
  if (state.calibrating) {
    measureClick(at);
    return;
  }
  if (state.tool === 'freehand' && state.rect) {
    state.gesture = { kind: 'freehand', stroke: [at] };
    draw();
    return;
  }
  const outline = state.outline && state.outline.points.length >= 3 ? state.outline.points : null;
  const near = outline && nearestPoint(outline, at);
  if (near && near.distance * screenScale() <= HIT_DISTANCE) {
    if (state.tool === 'redraw') {
      state.gesture = { kind: 'stroke', from: near.index, stroke: [outline[near.index], at] };
    } else {
      const weights = dragWeights(outline, near.index, DRAG_RADIUS / screenScale());
      state.gesture = { kind: 'move', start: at, weights, original: outline, shown: outline };
    }
    ++state.request;  // what was on its way is for the outline before this edit
    draw();
    return;
  }
  state.gesture = { kind: 'rect', start: pixelAt(e), screen, active: false };
});

canvas.addEventListener('pointermove', (e) => {
  const g = state.gesture;
  if (!g) return;
  const at = outlinePointAt(e);
  if (g.kind === 'pan') {
    const k = screenScale();
    state.view.pan([(e.clientX - g.screen[0]) / k, (e.clientY - g.screen[1]) / k],
                   state.image.naturalWidth, state.image.naturalHeight);
    g.screen = [e.clientX, e.clientY];
  } else if (g.kind === 'rect') {
    // A press that has not moved yet is a click: the rectangle stays.
    if (!g.active && Math.hypot(e.clientX - g.screen[0], e.clientY - g.screen[1]) < CLICK_DISTANCE) return;
    if (!g.active) {
      g.active = true;
      ++state.request;  // an answer still on its way is for the old rectangle
    }
    state.rect = rectBetween(g.start, pixelAt(e));
    showRect();
  } else if (g.kind === 'move') {
    g.shown = dragged(g.original, g.weights, [at[0] - g.start[0], at[1] - g.start[1]]);
    g.movedAt = performance.now();
    measureWhileDragging();
  } else {
    g.stroke.push(at);
  }
  draw();
});

canvas.addEventListener('pointerup', (e) => {
  const g = state.gesture;
  if (!g) return;
  const releasedAt = performance.now();
  state.gesture = null;
  if (g.kind === 'pan') return;
  if (g.kind === 'rect') {
    draw();
    if (!g.active) return;  // a click: nothing changes
    state.rect = rectBetween(g.start, pixelAt(e));
    showRect();
    if (state.rect.width < 2 || state.rect.height < 2) {
      state.outline = null;
      state.result = null;
      showResult();
      setStatus('Drag a larger rectangle around the lesion.');
      draw();
      return;
    }
    outlineRectangle(releasedAt);
    return;
  }
  if (g.kind === 'move') {
    finishEdit(closedChain(g.shown), releasedAt, 'Points moved');
  } else if (g.kind === 'stroke') {
    const at = outlinePointAt(e);
    const outline = state.outline.points;
    const near = nearestPoint(outline, at);
    if (near.distance * screenScale() > HIT_DISTANCE) {
      draw();
      setStatus('To redraw a stretch, release back on the outline.');
      return;
    }
    finishEdit(replaceStretch(outline, g.from, near.index, [...g.stroke, outline[near.index]]), releasedAt,
               'Stretch redrawn');
  } else if (g.kind === 'freehand') {
    const drawn = closedChain(g.stroke);
    if (drawn.length < 8) {
      draw();
      setStatus('Draw the outline around the lesion: press, draw all the way round, release.');
      return;
    }
    setTool('move');
    finishEdit(drawn, releasedAt, 'Outline drawn by hand');
  }
});

canvas.addEventListener('pointercancel', () => {
  state.gesture = null;
  draw();
});

// The wheel zooms about the pointer.
canvas.addEventListener('wheel', (e) => {
  if (!state.image) return;
  e.preventDefault();
  const [x, y] = imagePointAt(e);
  state.view.zoomAt(Math.exp(-e.deltaY / 400), [x, y], state.image.naturalWidth, state.image.naturalHeight);
  showView();
  draw();
}, { passive: false });

// ---- the keyboard ----------------------------------------------------------

document.addEventListener('keydown', (e) => {
  if (e.key === ' ' && e.target === canvas) {
    state.spaceHeld = true;
    e.preventDefault();
    return;
  }
  if (!state.image) return;
  // Undo and redo wherever the focus is, but in a field's own text.
  const key = e.key.toLowerCase();
  const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement;
  if ((e.ctrlKey || e.metaKey) && (key === 'z' || key === 'y') && !typing) {
    e.preventDefault();
    if (key === 'y' || e.shiftKey) redo();
    else undo();
    return;
  }
  // Keys meant for the controls stay theirs: Enter on a button presses it.
  if (typing || e.target instanceof HTMLButtonElement) return;
  if (e.key === 'Escape') {
    state.gesture = null;
    state.calibrating = null;
    if (state.tool === 'freehand') setTool('move');
    draw();
    return;
  }
  if (!state.rect || state.gesture) return;
  const step = e.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (e.key in moves) {
    e.preventDefault();
    const [dx, dy] = moves[e.key];
    const r = state.rect;
    const w = state.image.naturalWidth, h = state.image.naturalHeight;
    r.x = Math.min(w - r.width, Math.max(0, r.x + dx));
    r.y = Math.min(h - r.height, Math.max(0, r.y + dy));
    ++state.request;
    state.outline = null;
    state.result = null;
    showRect();
    showResult();
    setStatus('Enter outlines the moved rectangle.');
    draw();
  } else if (e.key === 'Enter') {
    e.preventDefault();
    outlineRectangle(performance.now());
  } else if (e.key === 'Delete' || e.key === 'Backspace') {
    e.preventDefault();
    drawByHand();
  }
});

document.addEventListener('keyup', (e) => {
  if (e.key === ' ') state.spaceHeld = false;
});

// ---- the outline ---------------------------------------------------------

// The library's outline of the rectangle: a new step.
function outlineRectangle(releasedAt) {
  const step = state.history.push({ rect: { ...state.rect }, outline: null, doc: null });
  state.outline = null;
  state.result = null;
  showResult();
  showHistory();
  fetchDocument(step, releasedAt);
}

// An edit made: a new step with the user's outline, measured and reviewed.
function finishEdit(points, releasedAt, what) {
  const step = state.history.push({ rect: { ...state.rect }, outline: { points, source: 'user' }, doc: null });
  state.outline = step.outline;
  draw();
  showHistory();
  setStatus(`${what}: ${points.length} outline points`);
  fetchDocument(step, releasedAt);
}

// The document of a step's outline (the library's when it has none yet),
// reviewed, shown if no later request has been made; `since` is the moment
// the user asked for it.
async function fetchDocument(step, since) {
  const request = ++state.request;
  state.settled = false;
  showError('');
  if (!step.outline) setStatus('Outlining…');
  showDownloads();
  let response;
  try {
    response = await api('outline', outlineQuery(step.rect), outlineBody(step.outline));
  } catch (e) {
    if (request === state.request) showError(`The viewer is not answering: ${e.message}`);
    return;
  }
  if (request !== state.request) return;  // a newer request is on its way
  if (!response.ok) {
    const message = await errorOf(response);
    if (request !== state.request) return;
    if (!step.outline) state.outline = null;
    state.result = null;
    showResult();
    setStatus('');
    showError(message);
    draw();
    return;
  }
  const text = await response.text();
  if (request !== state.request) return;
  const doc = JSON.parse(text);
  step.doc = { doc, text };
  if (!step.outline) step.outline = { points: doc.points, source: 'library' };
  showStep(step);
  const n = doc.points.length;
  if (step.outline.source === 'library') setStatus(`${n} outline point${n === 1 ? '' : 's'}`);
  // The time from release (or Enter) to the frame that shows the outline.
  requestAnimationFrame(() => {
    if (request !== state.request) return;
    const shown = (performance.now() - since).toFixed(0);
    el('timing').textContent = doc.outline_source === 'library'
      ? `Library call ${doc.ms.toFixed(1)} ms; release to outline ${shown} ms`
      : `Release to reviewed figures ${shown} ms`;
  });
}

// A step as it was: its rectangle, outline and document.
function showStep(step) {
  state.rect = { ...step.rect };
  state.outline = step.outline;
  state.result = step.doc ? step.doc.doc : null;
  state.document = step.doc ? step.doc.text : '';
  state.settled = Boolean(step.doc);
  showRect();
  showResult();
  showHistory();
  draw();
}

// While a point is dragged: the measurements of the outline as it is now,
// at most every LIVE_INTERVAL_MS and one request at a time; a reply is shown
// only while the drag it measured goes on.
function measureWhileDragging() {
  const live = state.live;
  if (live.busy || live.timer) {
    live.due = true;
    return;
  }
  const wait = live.last + LIVE_INTERVAL_MS - performance.now();
  if (wait > 0) {
    live.timer = setTimeout(() => { live.timer = 0; measureWhileDragging(); }, wait);
    return;
  }
  const g = state.gesture;
  if (!g || g.kind !== 'move') return;
  const request = state.request;
  const movedAt = g.movedAt;
  const points = closedChain(g.shown);
  Object.assign(live, { busy: true, due: false, last: performance.now() });
  api('outline', outlineQuery(state.rect, 'none'), outlineCsv(points))
    .then((response) => (response.ok ? response.json() : null))
    .catch(() => null)
    .then((doc) => {
      live.busy = false;
      if (doc && state.gesture === g && request === state.request) {
        state.result = doc;
        showResult();
        draw();
        requestAnimationFrame(() => {
          el('timing').textContent = `Drag to figures ${(performance.now() - movedAt).toFixed(0)} ms`;
        });
      }
      if (live.due && state.gesture === g) measureWhileDragging();
    });
}

// ---- the tools, undo and redo ----------------------------------------------

function setTool(tool) {
  state.tool = tool;
  for (const [id, name] of [['tool-move', 'move'], ['tool-redraw', 'redraw'], ['tool-freehand', 'freehand']])
    el(id).setAttribute('aria-pressed', String(tool === name));
  canvas.classList.toggle('drawing', tool !== 'move');
}

// "Draw by hand": the outline goes (a step) and the next drag draws one.
function drawByHand() {
  if (!state.rect) return;
  if (state.outline) {
    ++state.request;
    state.history.push({ rect: { ...state.rect }, outline: null, doc: null, deleted: true });
    state.outline = null;
    state.result = null;
    showResult();
    showHistory();
  }
  setTool('freehand');
  setStatus('Draw the outline: press, draw all the way round the lesion, release.');
  draw();
}

el('tool-move').addEventListener('click', () => { setTool('move'); canvas.focus(); });
el('tool-redraw').addEventListener('click', () => { setTool('redraw'); canvas.focus(); });
el('tool-freehand').addEventListener('click', () => { drawByHand(); canvas.focus(); });
el('back-to-library').addEventListener('click', () => {
  // The library's outline of this rectangle is the last step that holds it.
  const steps = state.history.steps.slice(0, state.history.at + 1).reverse();
  const library = steps.find((s) => s.outline && s.outline.source === 'library' && sameRect(s.rect, state.rect));
  const step = state.history.push({ rect: { ...state.rect }, outline: library ? library.outline : null,
                                    doc: library ? library.doc : null });
  if (step.doc) showStep(step);
  else fetchDocument(step, performance.now());
  canvas.focus();
});
el('undo').addEventListener('click', () => { undo(); canvas.focus(); });
el('redo').addEventListener('click', () => { redo(); canvas.focus(); });

function sameRect(a, b) {
  return a && b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

function restore(step) {
  if (!step) return;
  ++state.request;
  state.gesture = null;
  setTool(step.deleted ? 'freehand' : state.tool === 'freehand' ? 'move' : state.tool);
  // A step without an outline (removed, or a frame's rectangle not yet
  // outlined) is shown as it was, without asking for one.
  if (step.doc || step.deleted || step.bare) showStep(step);
  else {
    state.rect = { ...step.rect };
    showRect();
    fetchDocument(step, performance.now());
  }
}

function undo() { if (state.history.canUndo) restore(state.history.undo()); }
function redo() { if (state.history.canRedo) restore(state.history.redo()); }

function showHistory() {
  el('undo').disabled = !state.history.canUndo;
  el('redo').disabled = !state.history.canRedo;
}

// ---- the view --------------------------------------------------------------

function showView() {
  el('zoom-level').textContent = `${Math.round(state.view.zoom * 100)} %`;
}

function zoomBy(factor) {
  if (!state.image) return;
  const v = state.view, w = state.image.naturalWidth, h = state.image.naturalHeight;
  v.zoomAt(factor, [v.left + w / v.zoom / 2, v.top + h / v.zoom / 2], w, h);
  showView();
  draw();
}
el('zoom-in').addEventListener('click', () => zoomBy(1.5));
el('zoom-out').addEventListener('click', () => zoomBy(1 / 1.5));
el('zoom-fit').addEventListener('click', () => {
  Object.assign(state.view, { zoom: 1, left: 0, top: 0 });
  showView();
  draw();
});
for (const name of ['brightness', 'contrast'])
  el(name).addEventListener('input', () => {
    state.view[name] = Number(el(name).value);
    draw();
  });

// ---- the pixel spacing -----------------------------------------------------

// The user's millimetres per pixel: typed (MM or MMX,MMY), or measured with
// two clicks on a known distance. Every document is asked for again with it.
function setSpacing(text) {
  state.spacing = text;
  el('spacing-input').value = text;
  el('spacing-clear').disabled = !text;
  for (const step of state.history.steps) step.doc = null;
  const step = state.history.current;
  if (step && (step.outline || !step.deleted)) fetchDocument(step, performance.now());
}

el('spacing-set').addEventListener('click', () => {
  const text = el('spacing-input').value.trim().replace(/\s*,\s*/, ',');
  const values = text.split(',').map(Number);
  if (!text || values.length > 2 || !values.every((v) => Number.isFinite(v) && v > 0)) {
    showError('Type the millimetres per pixel as MM or MMX,MMY (positive numbers), e.g. 0.1');
    return;
  }
  showError('');
  setSpacing(text);
});
el('spacing-clear').addEventListener('click', () => setSpacing(''));
el('spacing-measure').addEventListener('click', () => {
  if (!state.image) return;
  state.calibrating = { points: [] };
  el('distance-form').hidden = true;
  setStatus('Click the two ends of a distance you know (a ruler on the image, the depth scale).');
  canvas.focus();
});

function measureClick(at) {
  const c = state.calibrating;
  c.points.push(at);
  draw();
  if (c.points.length < 2) return;
  const [[x0, y0], [x1, y1]] = c.points;
  c.pixels = Math.hypot(x1 - x0, y1 - y0);
  if (c.pixels < 1) {
    c.points = [];
    setStatus('Click two points apart from each other.');
    return;
  }
  el('distance-pixels').textContent = `${c.pixels.toFixed(1)} px`;
  el('distance-form').hidden = false;
  el('distance-mm').focus();
  setStatus('How long is it? Type its millimetres.');
}

el('distance-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const mm = Number(el('distance-mm').value);
  const c = state.calibrating;
  if (!c || !(mm > 0)) return;
  state.calibrating = null;
  el('distance-form').hidden = true;
  showError('');
  // Four digits: two clicks place the ends to a pixel or so.
  setSpacing(String(Number((mm / c.pixels).toPrecision(4))));
  canvas.focus();
});

// ---- the panel -------------------------------------------------------------

// The measurements as a clinician reads them, as the server's field table
// (/api/fields) lists them: millimetres first when the document has them,
// pixels beside; a number and its unit never apart.
const NBSP = '\u00a0';
function fixed(v, digits) { return typeof v === 'number' ? v.toFixed(digits) : '–'; }
function withUnit(v, digits, unit) {
  const number = fixed(v, digits);
  if (!unit) return number;
  return unit === '°' ? `${number}°` : `${number}${NBSP}${unit}`;
}

// The legend colours of what is drawn on the image.
const LEGENDS = { long_axis_px: LONG_AXIS_COLOUR, short_axis_px: SHORT_AXIS_COLOUR,
                  width_px: CALLIPER_COLOUR, depth_px: CALLIPER_COLOUR };

// [name, value, legend colour].
function measurementList(m) {
  return state.fields.measurements.map((f) => {
    const px = withUnit(m[f.name], f.digits, f.unit);
    const value = f.mm && f.mm.name in m ? `${withUnit(m[f.mm.name], f.mm.digits, f.mm.unit)} (${px})` : px;
    return [f.label, value, LEGENDS[f.name]];
  });
}

// The lexicon's proposals, each with the figure it rests on; its rule on hover.
function showDescriptors(described) {
  const list = el('descriptors');
  list.replaceChildren();
  el('descriptors-caption').hidden = !described;
  for (const f of described ? state.fields.descriptors : []) {
    const d = described[f.key];
    if (!d) continue;
    const dt = document.createElement('dt');
    dt.textContent = f.label;
    const dd = document.createElement('dd');
    dd.textContent = `${d.value} (${d.figure_text})`;
    dd.title = d.rule;
    list.append(dt, dd);
  }
}

// Where the millimetres come from, or why there are none.
function spacingText(spacing) {
  if (!spacing) return '';
  const mm = spacing.mm ? `${fixed(spacing.mm[0], 3)} × ${fixed(spacing.mm[1], 3)}${NBSP}mm per pixel` : '';
  if (spacing.source === 'ultrasound_region') return `mm: the scanner's calibration, ${mm}`;
  if (spacing.source === 'user') return `mm: ${spacing.reason || 'given by the user'}, ${mm}`;
  return `px: ${spacing.reason || 'no calibration'}`;
}

// The review's verdict: its reasons, in a clinician's words, and the score
// when it flags the outline; nothing while an edit is being measured.
function showReview(review) {
  const line = el('review');
  line.hidden = !review;
  if (!review) return;
  line.classList.toggle('flagged', review.flag);
  const score = `score ${review.score.toFixed(2)}`;
  line.textContent = review.flag
    ? `Likely wrong: ${review.reasons.join(', ')} (${score})`
    : `No warning (${score})`;
}

function showResult() {
  const list = el('measurements');
  list.replaceChildren();
  const result = state.result;
  if (!result) el('timing').textContent = '';
  showReview(result && result.review);
  el('spacing').textContent = result ? spacingText(result.pixel_spacing) : '';
  for (const [name, value, colour] of result ? measurementList(result.measurements || {}) : []) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    if (colour) {
      const swatch = document.createElement('span');
      swatch.className = 'legend';
      swatch.style.background = colour;
      dt.prepend(swatch);
    }
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  showDescriptors(result && result.descriptors);
  const source = state.outline && state.outline.source;
  el('outline-source').textContent = source ? `Outline: ${source === 'library' ? 'library' : 'edited'}` : '';
  el('outline-source').classList.toggle('edited', source === 'user');
  el('edit-tools').hidden = !state.rect;
  el('back-to-library').disabled = source !== 'user' && !(state.rect && !state.outline);
  showDownloads();
}

function showDownloads() {
  const ready = Boolean(state.result && state.settled && state.outline);
  for (const id of ['download-json', 'download-csv', 'download-mask', 'download-overlay', 'download-sr',
                    'download-seg'])
    el(id).disabled = !ready;
  // The DICOM results are about a DICOM image: its document names the frame.
  for (const id of ['download-sr', 'download-seg'])
    el(id).hidden = !(state.result && 'frame' in state.result);
  document.dispatchEvent(new Event('viewer:result'));
}

// ---- downloads -----------------------------------------------------------

function save(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The server's outline document of the outline shown, as it came.
el('download-json').addEventListener('click', () => {
  save(new Blob([state.document + '\n'], { type: 'application/json' }), `${fileStem()}.json`);
});

el('download-csv').addEventListener('click', () => {
  save(new Blob([outlineCsv(state.outline.points)], { type: 'text/csv' }), `${fileStem()}.csv`);
});

// The PNGs and the DICOM results come from the server, made as the command
// line makes them, of the outline shown.
async function download(kind) {
  const response = await api(kind, outlineQuery(state.rect), outlineBody(state.outline));
  if (!response.ok) {
    showError(await errorOf(response));
    return null;
  }
  return response;
}

async function downloadPicture(kind, suffix) {
  const response = await download(kind);
  if (response) save(await response.blob(), `${fileStem()}${suffix}`);
}
el('download-mask').addEventListener('click', () => downloadPicture('mask', '_mask.png'));
el('download-overlay').addEventListener('click', () => downloadPicture('overlay', '_overlay.png'));

// Named as the server names them (with the frame of a cine loop).
async function downloadDicom(kind) {
  const response = await download(kind);
  if (!response) return;
  const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
  save(await response.blob(), named ? named[1] : `${fileStem()}_${kind}.dcm`);
}
el('download-sr').addEventListener('click', () => downloadDicom('sr'));
el('download-seg').addEventListener('click', () => downloadDicom('seg'));

setTool('move');
showHistory();
showView();
// The measurements' labels, units and digits: the server's field table.
async function listFields() {
  try {
    const response = await fetch('/api/fields');
    if (response.ok) state.fields = await response.json();
  } catch (e) { /* the measurements stay unlisted */ }
  showResult();
}

showFormats();
listExamples();
listFields();

// For the page's other modules (the study browser).
export { errorOf, loadImage, outlineBody, outlineQuery, state };
