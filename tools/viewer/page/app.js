// The viewer page: show an image, let the user drag a rectangle on it, and
// draw the outline the server's library call returns.
'use strict';

const RECTANGLE_COLOUR = '#ffff00';  // as the command line's overlay: yellow box,
const OUTLINE_COLOUR = '#ff00ff';    // magenta outline,
const LONG_AXIS_COLOUR = '#00ffff';  // cyan long axis,
const SHORT_AXIS_COLOUR = '#ff8c00'; // orange short axis

const el = (id) => document.getElementById(id);
const canvas = el('canvas');
const context = canvas.getContext('2d');

const state = {
  bytes: null,      // the image file as uploaded: every request sends these bytes
  name: 'image',    // file stem for the downloads
  image: null,      // the server's rendition of the pixels the library sees
  frame: 1,         // the frame shown, of `frames` (DICOM cine loops hold several)
  frames: 1,
  scale: 1,         // CSS pixels per image pixel
  rect: null,       // {x, y, width, height} in image pixels
  drag: null,       // {start} (image pixel) while the mouse is down
  result: null,     // the last /api/outline answer for `rect`
  document: '',     // that answer's text, saved as it came
  request: 0,       // number of the latest outline request; older answers are dropped
  releasedAt: 0,    // performance.now() at mouse release or Enter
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

// ---- loading an image ----------------------------------------------------

// `frame`: another frame of the image already open (its rectangle is kept).
async function loadImage(blob, name, frame) {
  showError('');
  setStatus('Loading…');
  let response;
  try {
    const query = frame ? `?frame=${frame}` : '';
    response = await fetch(`/api/preview${query}`, { method: 'POST', body: blob });
  } catch (e) {
    setStatus('');
    showError(`The viewer is not answering: ${e.message}`);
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
  Object.assign(state, { bytes: blob, image, drag: null, result: null, frame: frame || 1, frames, ...keep });
  state.request++;
  el('hint').hidden = true;
  showFramePicker();
  const of = frames > 1 ? `, frame ${state.frame} of ${frames}` : '';
  setStatus(`${frame ? state.name : name}: ${image.naturalWidth} × ${image.naturalHeight}${of}. ` +
            (state.rect ? 'Enter outlines the rectangle on this frame.' : 'Drag a rectangle around the lesion.'));
  showResult();
  layout();
  // Other parts of the page (the study browser) follow what is shown.
  document.dispatchEvent(new Event('viewer:image'));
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

el('file').addEventListener('change', () => {
  const file = el('file').files[0];
  if (file) loadImage(file, file.name);
  el('file').value = '';
});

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
window.addEventListener('resize', layout);

function draw() {
  if (!state.image) return;
  const k = canvas.width / state.image.naturalWidth;  // device pixels per image pixel
  context.setTransform(1, 0, 0, 1, 0, 0);
  // Enlarged pixels stay sharp; reduced images are smoothed.
  context.imageSmoothingEnabled = k < 1;
  context.drawImage(state.image, 0, 0, canvas.width, canvas.height);
  const r = state.rect;
  if (r) {
    context.strokeStyle = RECTANGLE_COLOUR;
    context.lineWidth = Math.max(1, window.devicePixelRatio || 1);
    context.setLineDash(state.drag ? [6, 4] : []);
    context.strokeRect(r.x * k, r.y * k, r.width * k, r.height * k);
    context.setLineDash([]);
  }
  const points = state.result && state.result.points;
  if (points && points.length > 0 && !state.drag) {
    context.strokeStyle = OUTLINE_COLOUR;
    context.fillStyle = OUTLINE_COLOUR;
    context.lineWidth = Math.max(1.5, 2 * (window.devicePixelRatio || 1));
    context.lineJoin = 'round';
    // Through the centres of the boundary pixels.
    if (points.length === 1) {
      context.beginPath();
      context.arc((points[0][0] + 0.5) * k, (points[0][1] + 0.5) * k, context.lineWidth * 1.5, 0, 2 * Math.PI);
      context.fill();
    } else {
      context.beginPath();
      points.forEach(([x, y], i) => {
        if (i === 0) context.moveTo((x + 0.5) * k, (y + 0.5) * k);
        else context.lineTo((x + 0.5) * k, (y + 0.5) * k);
      });
      context.closePath();
      // An outline the review flags is drawn dashed, as on the overlay.
      const review = state.result.review;
      context.setLineDash(review && review.flag ? [8, 5] : []);
      context.stroke();
      context.setLineDash([]);
    }
    // Both diameters, as the overlay draws them.
    const m = state.result.measurements || {};
    for (const [ends, colour] of [[m.long_axis_endpoints, LONG_AXIS_COLOUR],
                                  [m.short_axis_endpoints, SHORT_AXIS_COLOUR]]) {
      if (!ends || ends.length !== 2) continue;
      context.strokeStyle = colour;
      context.lineWidth = Math.max(1, window.devicePixelRatio || 1);
      context.beginPath();
      context.moveTo((ends[0][0] + 0.5) * k, (ends[0][1] + 0.5) * k);
      context.lineTo((ends[1][0] + 0.5) * k, (ends[1][1] + 0.5) * k);
      context.stroke();
    }
  }
}

// ---- the rectangle -------------------------------------------------------

// The image pixel under the pointer, clamped to the image.
function pixelAt(event) {
  const box = canvas.getBoundingClientRect();
  const w = state.image.naturalWidth, h = state.image.naturalHeight;
  const x = Math.floor((event.clientX - box.left) * w / box.width);
  const y = Math.floor((event.clientY - box.top) * h / box.height);
  return { x: Math.min(w - 1, Math.max(0, x)), y: Math.min(h - 1, Math.max(0, y)) };
}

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

canvas.addEventListener('pointerdown', (e) => {
  if (!state.image || e.button !== 0) return;
  canvas.setPointerCapture(e.pointerId);
  canvas.focus();
  const p = pixelAt(e);
  state.drag = { start: p };
  state.rect = rectBetween(p, p);
  showRect();
  draw();
});

canvas.addEventListener('pointermove', (e) => {
  if (!state.drag) return;
  state.rect = rectBetween(state.drag.start, pixelAt(e));
  showRect();
  draw();
});

canvas.addEventListener('pointerup', (e) => {
  if (!state.drag) return;
  state.releasedAt = performance.now();
  state.rect = rectBetween(state.drag.start, pixelAt(e));
  state.drag = null;
  showRect();
  draw();
  if (state.rect.width < 2 || state.rect.height < 2) {
    state.result = null;
    showResult();
    setStatus('Drag a larger rectangle around the lesion.');
    return;
  }
  outline();
});

canvas.addEventListener('pointercancel', () => {
  state.drag = null;
  draw();
});

document.addEventListener('keydown', (e) => {
  if (!state.image || !state.rect || state.drag) return;
  // Keys meant for the controls stay theirs: Enter on a button presses it.
  if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement ||
      e.target instanceof HTMLButtonElement) return;
  const step = e.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (e.key in moves) {
    e.preventDefault();
    const [dx, dy] = moves[e.key];
    const r = state.rect;
    const w = state.image.naturalWidth, h = state.image.naturalHeight;
    r.x = Math.min(w - r.width, Math.max(0, r.x + dx));
    r.y = Math.min(h - r.height, Math.max(0, r.y + dy));
    state.result = null;
    showRect();
    showResult();
    setStatus('Enter outlines the moved rectangle.');
    draw();
  } else if (e.key === 'Enter') {
    e.preventDefault();
    state.releasedAt = performance.now();
    outline();
  }
});

// ---- the outline ---------------------------------------------------------

async function outline() {
  const rect = { ...state.rect };
  const request = ++state.request;
  showError('');
  setStatus('Outlining…');
  let response;
  try {
    response = await fetch(`/api/outline?name=${encodeURIComponent(state.name)}&${rectQuery(rect)}`,
      { method: 'POST', body: state.bytes });
  } catch (e) {
    if (request === state.request) showError(`The viewer is not answering: ${e.message}`);
    return;
  }
  if (request !== state.request) return;  // a newer rectangle is on its way
  if (!response.ok) {
    const message = await errorOf(response);
    if (request !== state.request) return;
    state.result = null;
    showResult();
    setStatus('');
    showError(message);
    draw();
    return;
  }
  const text = await response.text();
  if (request !== state.request) return;
  const result = JSON.parse(text);
  state.document = text;
  state.result = { ...result, rect };
  draw();
  showResult();
  const n = result.points.length;
  setStatus(`${n} outline point${n === 1 ? '' : 's'}`);
  // The time from release to the frame that shows the outline.
  requestAnimationFrame(() => {
    const shown = performance.now() - state.releasedAt;
    el('timing').textContent =
      `Library call ${result.ms.toFixed(1)} ms; release to outline ${shown.toFixed(0)} ms`;
  });
}

// The measurements as a clinician reads them: millimetres first when the
// document has them, pixels beside; a number and its unit never apart.
const NBSP = '\u00a0';
function fixed(v, digits) { return typeof v === 'number' ? v.toFixed(digits) : '–'; }
function length(m, name) {
  const px = `${fixed(m[`${name}_px`], 1)}${NBSP}px`;
  return `${name}_mm` in m ? `${fixed(m[`${name}_mm`], 1)}${NBSP}mm (${px})` : px;
}

function measurementList(m) {
  const area = `${fixed(m.area_px, 0)}${NBSP}px`;
  const ratio = m.depth_width_ratio;
  return [
    ['Long axis', length(m, 'long_axis')],
    ['Short axis', length(m, 'short_axis')],
    ['Area', 'area_mm2' in m ? `${fixed(m.area_mm2, 1)}${NBSP}mm² (${area})` : area],
    ['Perimeter', length(m, 'perimeter')],
    ['Depth/width', `${fixed(ratio, 2)}${ratio > 1 ? ' (taller than wide)' : ''}`],
    ['Orientation', `${fixed(m.orientation_deg, 1)}°`],
    ['Circularity', fixed(m.circularity, 2)],
    ['Solidity', fixed(m.solidity, 2)],
  ];
}

// Where the millimetres come from, or why there are none.
function spacingText(spacing) {
  if (!spacing) return '';
  const mm = spacing.mm ? `${fixed(spacing.mm[0], 3)} × ${fixed(spacing.mm[1], 3)}${NBSP}mm per pixel` : '';
  if (spacing.source === 'ultrasound_region') return `mm: the scanner's calibration, ${mm}`;
  if (spacing.source === 'user') return `mm: ${spacing.reason || 'given by the user'}, ${mm}`;
  return `px: ${spacing.reason || 'no calibration'}`;
}

// The review's verdict: its reasons when it flags the outline.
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
  for (const [name, value] of result ? measurementList(result.measurements || {}) : []) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  for (const id of ['download-json', 'download-csv', 'download-mask', 'download-overlay', 'download-sr',
                    'download-seg'])
    el(id).disabled = !result;
  // The DICOM results are about a DICOM image: its document names the frame.
  for (const id of ['download-sr', 'download-seg'])
    el(id).hidden = !(result && 'frame' in result);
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

// The server's outline document as it came: the command line's, with the
// call's time.
el('download-json').addEventListener('click', () => {
  save(new Blob([state.document + '\n'], { type: 'application/json' }), `${state.name}.json`);
});

el('download-csv').addEventListener('click', () => {
  const lines = ['x,y', ...state.result.points.map(([x, y]) => `${x},${y}`)];
  save(new Blob([lines.join('\n') + '\n'], { type: 'text/csv' }), `${state.name}.csv`);
});

// The PNGs come from the server, drawn as the command line draws them.
async function downloadPicture(kind, suffix) {
  const response = await fetch(`/api/${kind}?${rectQuery(state.result.rect)}`, {
    method: 'POST', body: state.bytes,
  });
  if (!response.ok) {
    showError(await errorOf(response));
    return;
  }
  save(await response.blob(), `${state.name}${suffix}`);
}
el('download-mask').addEventListener('click', () => downloadPicture('mask', '_mask.png'));
el('download-overlay').addEventListener('click', () => downloadPicture('overlay', '_overlay.png'));

// The DICOM results, written by the server as `segment --sr --seg` writes
// them, under the name the server gives.
async function downloadDicom(kind) {
  const response = await fetch(`/api/${kind}?name=${encodeURIComponent(state.name)}&${rectQuery(state.result.rect)}`, {
    method: 'POST', body: state.bytes,
  });
  if (!response.ok) {
    showError(await errorOf(response));
    return;
  }
  const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
  save(await response.blob(), named ? named[1] : `${state.name}_${kind}.dcm`);
}
el('download-sr').addEventListener('click', () => downloadDicom('sr'));
el('download-seg').addEventListener('click', () => downloadDicom('seg'));

listExamples();
