// The viewer in a real browser: Debian's Chromium, headless, driven by
// Playwright. Picks the first bundled example, drags the manifest's rectangle
// with the mouse and checks that the outline the page received is the one
// `lesion-contour segment` writes for the same image and rectangle; then
// corrects the outline (a dragged point, a redrawn stretch), checks the
// figures and downloads against `segment --outline`, undoes back to the
// library's outline, gives a pixel spacing, outlines a frame of a cine loop
// with Enter and checks its corrected DICOM results, and opens a file that
// is no image and a DICOM file without an extension.
//
//   node viewer.test.mjs TOOL OUT_DIR
//     TOOL     the lesion-contour program
//     OUT_DIR  where the screenshots and the timings go
//   LESION_CHROMIUM=/path/to/chromium overrides the browser found on PATH.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { findChromium, startServer } from './served-tool.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');
const [tool, outDir] = process.argv.slice(2);
if (!tool || !outDir) {
  console.error('usage: node viewer.test.mjs TOOL OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

// The first case of the bundled examples' manifest, by column name.
function firstExample() {
  const [header, row] = fs.readFileSync(path.join(repo, 'examples/manifest.csv'), 'utf8').trim().split(/\r?\n/);
  const names = header.split(','), values = row.split(',');
  const c = Object.fromEntries(names.map((n, i) => [n, values[i]]));
  return {
    name: c.case, image: path.join(repo, 'examples', c.image), width: Number(c.width), height: Number(c.height),
    roi: { x: Number(c.roi_x), y: Number(c.roi_y), width: Number(c.roi_w), height: Number(c.roi_h) },
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const roiArg = (r) => `${r.x},${r.y},${r.width},${r.height}`;

// `segment IMAGE --roi R [--outline CSV] [more]`: the document it writes.
function segmentDocument(scratch, image, roi, csv, more = []) {
  const json = path.join(scratch, `segment-${Date.now()}.json`);
  const args = ['segment', image, '--roi', roiArg(roi), '--json', json, ...more];
  if (csv) {
    fs.writeFileSync(`${json}.csv`, csv);
    args.push('--outline', `${json}.csv`);
  }
  execFileSync(tool, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return JSON.parse(fs.readFileSync(json, 'utf8'));
}

const example = firstExample();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lesion-viewer-'));
execFileSync(tool, ['segment', '--out-dir', scratch], { stdio: ['ignore', 'ignore', 'inherit'] });
const expected = JSON.parse(fs.readFileSync(path.join(scratch, `${example.name}.json`), 'utf8'));
assert.deepEqual(expected.roi, example.roi, 'segment used another rectangle than the manifest');

const { child: server, url } = await startServer(tool);
const browser = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
  executablePath: findChromium(),
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  viewport: { width: 1400, height: 1000 },
  acceptDownloads: true,
});
const started = Date.now();
try {
  const page = browser.pages()[0] || await browser.newPage();
  page.setDefaultTimeout(15000);
  const external = [];
  page.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith('blob:')) external.push(r.url()); });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(e.message));
  const outlineRequests = [];
  page.on('request', (r) => { if (r.url().includes('/api/outline')) outlineRequests.push(r.url()); });
  // How long the server takes to measure an outline being dragged.
  const liveMs = [];
  page.on('requestfinished', (r) => {
    if (r.url().includes('review=none')) liveMs.push(Math.round(r.timing().responseEnd));
  });

  await page.goto(url);
  // The file filter and its tooltip come from the server's table of formats;
  // the second picker takes a file of any name.
  await page.waitForFunction(() => document.getElementById('file').accept !== '');
  const accept = (await page.getAttribute('#file', 'accept')).split(',');
  for (const token of ['.png', '.jpeg', '.tif', '.dcm', 'image/png', 'image/tiff', 'application/dicom']) {
    assert.ok(accept.includes(token), `the filter lacks ${token}: ${accept}`);
  }
  assert.equal(await page.getAttribute('#open-image', 'title'), 'DICOM, PNG, JPEG, BMP or TIFF; or drop a file on the page');
  assert.equal(await page.getAttribute('#any-file', 'accept'), null);
  await page.waitForSelector(`#example option:text-is("${example.name}")`, { state: 'attached' });
  await page.selectOption('#example', { label: example.name });
  await page.waitForFunction(() => document.getElementById('hint').hidden);

  // Pixel centres in the page, for the image as the canvas shows it now.
  let box, scale;
  const measure = async (width) => {
    box = await page.locator('#canvas').boundingBox();
    scale = box.width / width;
  };
  await measure(example.width);
  const at = (x, y) => [box.x + (x + 0.5) * scale, box.y + (y + 0.5) * scale];
  const r = example.roi;

  // The next answer to /api/outline of the settled kind (reviewed, or, with
  // `live`, the measurements of a drag).
  const nextDocument = (live = false) =>
    page.waitForResponse((res) => res.url().includes('/api/outline') && res.url().includes('review=none') === live);
  const downloadText = async (selector) => {
    const download = page.waitForEvent('download');
    await page.click(selector);
    return fs.readFileSync(await (await download).path(), 'utf8');
  };
  const shownFigures = () => page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('#measurements dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  // The long axis and area shown are those of measurements `m` (in pixels).
  const assertFigures = async (m, what) => {
    const figures = await shownFigures();
    assert.equal(figures['Long axis'], `${m.long_axis_px.toFixed(1)}\u00a0px`, what);
    assert.equal(figures.Area, `${m.area_px.toFixed(0)}\u00a0px`, what);
  };

  const drag = async (rect) => {
    const answer = nextDocument();
    await page.evaluate(() => { document.getElementById('timing').textContent = ''; });
    await page.mouse.move(...at(rect.x, rect.y));
    await page.mouse.down();
    await page.mouse.move(...at(rect.x + rect.width - 1, rect.y + rect.height - 1), { steps: 8 });
    await page.mouse.up();
    const response = await answer;
    assert.equal(response.status(), 200, await response.text());
    await page.waitForFunction(() => document.getElementById('timing').textContent !== '');
    const timing = await page.textContent('#timing');
    return { body: await response.json(), request: response.url(), shownMs: Number(timing.match(/release to outline (\d+)/)[1]) };
  };

  // The manifest's rectangle, dragged five times for the timing.
  const shown = [];
  let received = null;
  for (let i = 0; i < 5; ++i) {
    const { body, request, shownMs } = await drag(r);
    received = body;
    assert.ok(request.endsWith(`x=${r.x}&y=${r.y}&width=${r.width}&height=${r.height}`), request);
    assert.deepEqual(body.points, expected.points, 'the page received other points than segment wrote');
    assert.equal(typeof body.ms, 'number');
    assert.equal(typeof body.measurements, 'object');
    shown.push(shownMs);
  }
  assert.equal(await page.textContent('#rectangle'), `Rectangle ${r.x},${r.y} ${r.width} × ${r.height}`);
  assert.equal(await page.textContent('#outline-source'), 'Outline: library');
  // The outline is on the canvas: magenta at the centres of its pixels.
  const drawn = await page.evaluate(({ points, width }) => {
    const canvas = document.getElementById('canvas');
    const k = canvas.width / width;  // canvas pixels per image pixel
    const context = canvas.getContext('2d');
    return points.filter(([x, y]) => {
      const [red, green, blue] = context.getImageData(Math.floor((x + 0.5) * k), Math.floor((y + 0.5) * k), 1, 1).data;
      return red > 200 && green < 90 && blue > 200;
    }).length;
  }, { points: expected.points.filter((_, i) => i % 10 === 0), width: example.width });
  assert.ok(drawn >= 0.9 * Math.ceil(expected.points.length / 10), `only ${drawn} outline points drawn`);
  assert.match(await page.textContent('#status'), new RegExp(`^${expected.points.length} outline points$`));
  // Both callipers are drawn, white, across the outline's box.
  const callipers = await page.evaluate(({ m, width }) => {
    const canvas = document.getElementById('canvas');
    const k = canvas.width / width;
    const context = canvas.getContext('2d');
    const at = ([x0, y0], [x1, y1], t) => [x0 + t * (x1 - x0), y0 + t * (y1 - y0)];
    return [m.width_endpoints, m.depth_endpoints].map((ends) => [0.2, 0.3, 0.7, 0.8].every((t) => {
      const [x, y] = at(ends[0], ends[1], t);
      const [red, green, blue] = context.getImageData(Math.floor((x + 0.5) * k), Math.floor((y + 0.5) * k), 1, 1).data;
      return red > 230 && green > 230 && blue > 230;
    }));
  }, { m: expected.measurements, width: example.width });
  assert.deepEqual(callipers, [true, true], 'the width and depth callipers are not drawn');
  // The descriptors below the measurements, each with the figure it rests on.
  assert.deepEqual(await page.locator('#descriptors dt').allTextContents(), ['Orientation', 'Shape', 'Margin']);
  assert.deepEqual(await page.locator('#descriptors dd').allTextContents(),
                   ['orientation', 'shape', 'margin'].map((k) => `${expected.descriptors[k].value} (${expected.descriptors[k].figure_text})`));
  assert.equal(await page.locator('#descriptors dd').first().getAttribute('title'), expected.descriptors.orientation.rule);
  const screenshot = path.join(outDir, 'viewer.png');
  await page.screenshot({ path: screenshot });

  // The JSON download is the document the server sent, unchanged.
  const doc = JSON.parse(await downloadText('#download-json'));
  assert.deepEqual(doc, received);
  assert.deepEqual(doc.points, expected.points);
  assert.deepEqual(doc.roi, r);
  // No DICOM results for a PNG.
  assert.ok(await page.locator('#download-sr').isHidden());
  assert.ok(await page.locator('#download-seg').isHidden());

  // A stray click, off the outline, inside the image: nothing changes, no
  // request is made.
  {
    const before = outlineRequests.length;
    await page.mouse.click(...at(30, 30));
    await page.waitForTimeout(200);
    assert.equal(await page.textContent('#rectangle'), `Rectangle ${r.x},${r.y} ${r.width} × ${r.height}`);
    assert.equal(outlineRequests.length, before, 'a click asked for an outline');
    await assertFigures(expected.measurements, 'expected.measurements');
  }

  // Drag the outline's topmost point 14 pixels up: the points near it
  // follow, the figures follow during the drag (measured by the server, a
  // few times a second at most), and on release the reviewed document is
  // that of `segment --outline` for the outline the page shows. Seven steps
  // of a pixel, each a while after the figures of the last came (the time
  // from the move to its figures), then seven more pixels in 28 quick moves
  // (how many requests a continuous drag makes).
  const dragMs = [];
  let liveRate;
  {
    const top = expected.points.reduce((a, p) => (p[1] < a[1] ? p : a));
    const released = nextDocument();
    await page.mouse.move(...at(top[0], top[1]));
    await page.mouse.down();
    for (let step = 1; step <= 7; ++step) {
      await page.waitForTimeout(200);
      await page.evaluate(() => { document.getElementById('timing').textContent = ''; });
      await page.mouse.move(...at(top[0], top[1] - step));
      await page.waitForFunction(() => /^Drag to figures \d+ ms$/.test(document.getElementById('timing').textContent),
                                 null, { timeout: 5000 });
      dragMs.push(Number((await page.textContent('#timing')).match(/(\d+) ms/)[1]));
    }
    const before = outlineRequests.filter((u) => u.includes('review=none')).length;
    const quick = Date.now();
    for (let step = 1; step <= 28; ++step) {
      await page.mouse.move(...at(top[0], top[1] - 7 - step / 4));
      await page.waitForTimeout(20);
    }
    const seconds = (Date.now() - quick) / 1000;
    const live = outlineRequests.filter((u) => u.includes('review=none')).length - before;
    liveRate = live / seconds;
    assert.ok(live >= 2 && live <= Math.ceil(seconds / 0.15) + 1, `${live} measurements in ${seconds} s of dragging`);
    await page.mouse.up();
    assert.equal((await released).status(), 200);
    await page.waitForFunction(() => /^Release to reviewed figures/.test(document.getElementById('timing').textContent));
  }
  assert.equal(await page.textContent('#outline-source'), 'Outline: edited');
  const editedCsv = await downloadText('#download-csv');
  const edited = JSON.parse(await downloadText('#download-json'));
  const cliEdited = segmentDocument(scratch, example.image, r, editedCsv);
  assert.equal(edited.outline_source, 'user');
  assert.deepEqual({ ...edited, image: '' }, { ...cliEdited, image: '' }, 'the viewer and segment --outline differ');
  assert.ok(edited.measurements.area_px > expected.measurements.area_px, 'the dragged outline is no larger');
  assert.ok(Math.abs(Math.min(...edited.points.map((p) => p[1])) - (Math.min(...expected.points.map((p) => p[1])) - 14)) <= 1,
            'the top point did not follow the pointer');
  await assertFigures(edited.measurements, 'edited.measurements');
  await page.screenshot({ path: path.join(outDir, 'viewer-edited.png') });
  await page.screenshot({ path: path.join(outDir, 'viewer-edited.jpg'), type: 'jpeg', quality: 75 });

  // Redraw a stretch: from the outline's leftmost point out to the left and
  // back onto the outline below it.
  {
    await page.click('#tool-redraw');
    const left = edited.points.reduce((a, p) => (p[0] < a[0] ? p : a));
    const back = edited.points.find((p) => p[1] >= left[1] + 20 && p[0] < left[0] + 25);
    assert.ok(back, 'no point below the leftmost one');
    const released = nextDocument();
    await page.mouse.move(...at(...left));
    await page.mouse.down();
    for (const [x, y] of [[left[0] - 10, left[1]], [left[0] - 12, (left[1] + back[1]) / 2], [back[0] - 10, back[1]],
                          [back[0], back[1]]])
      await page.mouse.move(...at(x, y), { steps: 4 });
    await page.mouse.up();
    assert.equal((await released).status(), 200);
    const redrawn = JSON.parse(await downloadText('#download-json'));
    assert.ok(redrawn.points.some(([x, y]) => x === left[0] - 12 && Math.abs(y - (left[1] + back[1]) / 2) <= 1),
              'the stroke is not on the outline');
    assert.ok(redrawn.measurements.area_px > edited.measurements.area_px);
    await assertFigures(redrawn.measurements, 'redrawn.measurements');
    await page.click('#tool-move');
  }

  // Undo twice: the library's outline and its figures again; redo: the
  // dragged one; "Back to the library's outline" too.
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  assert.equal(await page.textContent('#outline-source'), 'Outline: library');
  await assertFigures(expected.measurements, 'expected.measurements');
  assert.deepEqual(JSON.parse(await downloadText('#download-json')).points, expected.points);
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await page.textContent('#outline-source'), 'Outline: edited');
  assert.deepEqual(JSON.parse(await downloadText('#download-json')).points, edited.points);
  await page.click('#back-to-library');
  assert.equal(await page.textContent('#outline-source'), 'Outline: library');
  await assertFigures(expected.measurements, 'expected.measurements');

  // A typed pixel spacing: millimetres, the user's.
  {
    await page.click('#spacing-tools summary');
    await page.fill('#spacing-input', '0.1');
    const answer = nextDocument();
    await page.click('#spacing-set');
    const response = await answer;
    assert.ok(response.url().includes('&spacing=0.1'), response.url());
    assert.equal((await response.json()).pixel_spacing.source, 'user');
    await page.waitForFunction(() => document.getElementById('spacing').textContent.startsWith('mm:'));
    const figures = await shownFigures();
    assert.equal(figures['Long axis'],
                 `${(expected.measurements.long_axis_px * 0.1).toFixed(1)}\u00a0mm (${expected.measurements.long_axis_px.toFixed(1)}\u00a0px)`);
    // The same by two clicks 100 pixels apart, said to be 10 mm.
    await page.click('#spacing-clear');
    await page.click('#spacing-measure');
    await page.mouse.click(...at(100, 420));
    await page.mouse.click(...at(200, 420));
    await page.fill('#distance-mm', '10');
    const measured = nextDocument();
    await page.click('#distance-form button[type="submit"]');
    const clicked = Number((await measured).url().match(/&spacing=([\d.]+)/)[1]);
    assert.ok(Math.abs(clicked - 0.1) < 0.001, `two clicks 100 pixels apart for 10 mm gave ${clicked} mm per pixel`);
    await page.click('#spacing-clear');
  }

  // Zoomed in 1.5 times about the middle: a dragged rectangle is still the
  // pixels under the pointer.
  {
    await page.click('#view-tools summary');
    await page.click('#zoom-in');
    const left = example.width / 2 - example.width / 3, top = example.height / 2 - example.height / 3;
    const zoomed = (x, y) => [box.x + (x + 0.5 - left) * scale * 1.5, box.y + (y + 0.5 - top) * scale * 1.5];
    const answer = nextDocument();
    await page.mouse.move(...zoomed(r.x, r.y));
    await page.mouse.down();
    await page.mouse.move(...zoomed(r.x + r.width - 1, r.y + r.height - 1), { steps: 8 });
    await page.mouse.up();
    assert.deepEqual((await (await answer).json()).points, expected.points);
    await page.click('#zoom-fit');
  }

  // A smaller window: the image shrinks to fit it, outline and all.
  await page.setViewportSize({ width: 960, height: 600 });
  await page.waitForFunction(() => {
    const c = document.getElementById('canvas').getBoundingClientRect();
    const s = document.getElementById('stage').getBoundingClientRect();
    return c.width <= s.width + 0.5 && c.height <= s.height + 0.5 &&
           (s.width - c.width < 1 || s.height - c.height < 1);
  });
  await page.screenshot({ path: path.join(outDir, 'viewer-small.jpg'), type: 'jpeg', quality: 80 });

  // An arrow key moves the rectangle a pixel, Enter outlines it there.
  await page.focus('#canvas');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.textContent('#rectangle'), `Rectangle ${r.x + 1},${r.y} ${r.width} × ${r.height}`);
  const moved = nextDocument();
  await page.keyboard.press('Enter');
  const movedResponse = await moved;
  assert.ok(movedResponse.url().includes(`x=${r.x + 1}&`), movedResponse.url());
  assert.equal(movedResponse.status(), 200);

  // A DICOM cine loop (written by the DICOM results' test sources: with its
  // patient and study), uploaded once: a rectangle on frame 1, frame 2
  // picked in the frame box with Enter, and Enter again outlines the
  // rectangle on it with the file's calibration; the measurements as a
  // clinician reads them.
  const sources = path.join(scratch, 'sources');
  execFileSync('/usr/bin/python3', [path.join(repo, 'tests/host/dicom_results/make_result_sources.py'), sources],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  const uploads = [];
  page.on('request', (req) => { if (req.url().endsWith('/api/uploads')) uploads.push(req.url()); });
  {
    const uploaded = page.waitForResponse((res) => res.url().endsWith('/api/uploads'));
    await page.setInputFiles('#file', { name: 'cine.dcm', mimeType: 'application/dicom',
                                        buffer: fs.readFileSync(path.join(sources, 'cine_3frames.dcm')) });
    assert.equal((await uploaded).status(), 201);
  }
  await page.setViewportSize({ width: 1280, height: 760 });
  await page.waitForSelector('#frame-picker:not([hidden])');
  assert.equal(await page.textContent('#frame-count'), '3');
  await measure(557);
  assert.equal((await drag(r)).body.frame, 1);
  const outlinesBefore = outlineRequests.length;
  const secondFrame = page.waitForResponse((res) => res.url().includes('/api/preview') && res.url().endsWith('&frame=2'));
  await page.locator('#frame').fill('2');
  await page.locator('#frame').press('Enter');
  assert.equal((await secondFrame).status(), 200);
  await page.waitForFunction(() => /frame 2 of 3\. Enter outlines the rectangle/.test(document.getElementById('status').textContent));
  let cine;
  {
    const answer = nextDocument();
    await page.keyboard.press('Enter');
    const response = await answer;
    assert.equal(response.status(), 200, await response.text());
    assert.ok(response.url().includes('&frame=2'), response.url());
    cine = await response.json();
    assert.equal(cine.frame, 2);
    assert.equal(cine.pixel_spacing.source, 'ultrasound_region');
  }
  assert.equal(await page.textContent('#patient'), 'Test, Lesion · ID LC-0001 · study 2026-01-01 · frame 2 of 3');
  assert.equal(outlineRequests.length, outlinesBefore + 1);
  await page.waitForFunction(() => document.getElementById('spacing').textContent.startsWith('mm:'));
  // Listed as the server's field table says, in its order.
  const fields = await (await page.request.get(`${url}api/fields`)).json();
  assert.deepEqual(await page.locator('#measurements dt').allTextContents(), fields.measurements.map((f) => f.label));
  const longAxis = fields.measurements.findIndex((f) => f.name === 'long_axis_px');
  assert.match(await page.locator('#measurements dd').nth(longAxis).textContent(),
               /^\d+\.\d\u00a0mm \(\d+\.\d\u00a0px\)$/);

  // The outline of frame 2 corrected (its lowest point dragged 10 pixels
  // down), then its DICOM results: offered for the frame outlined, named
  // with it, semi-automatic, the report's outline the one shown; the file
  // went to the server once, for every frame and request.
  {
    await measure(557);  // the header grew the DICOM downloads, the image shrank
    const bottom = cine.points.reduce((a, p) => (p[1] > a[1] ? p : a));
    const released = nextDocument();
    await page.mouse.move(...at(bottom[0], bottom[1]));
    await page.mouse.down();
    await page.mouse.move(...at(bottom[0], bottom[1] + 10), { steps: 5 });
    await page.mouse.up();
    assert.equal((await released).status(), 200);
    await page.waitForFunction(() => /^Release to reviewed figures/.test(document.getElementById('timing').textContent));
  }
  await page.screenshot({ path: path.join(outDir, 'viewer-dicom.png') });
  await page.screenshot({ path: path.join(outDir, 'viewer-cine.jpg'), type: 'jpeg', quality: 75 });
  assert.ok(await page.locator('#download-sr').isVisible());
  assert.ok(await page.locator('#download-seg').isVisible());
  const results = {};
  for (const [kind, name] of [['seg', 'cine_frame2_seg.dcm'], ['sr', 'cine_frame2_sr.dcm']]) {
    const download = page.waitForEvent('download');
    await page.click(`#download-${kind}`);
    assert.equal((await download).suggestedFilename(), name);
    results[kind] = await (await download).path();
  }
  fs.writeFileSync(path.join(scratch, 'cine.csv'), await downloadText('#download-csv'));
  // Read back by pydicom (Debian's python3), a reader of others.
  execFileSync('/usr/bin/python3', ['-c', `
import sys, numpy as np, pydicom
seg, sr, csv = sys.argv[1:]
outline = np.loadtxt(csv, delimiter=",", skiprows=1, dtype=np.float64)
segment = pydicom.dcmread(seg).SegmentSequence[0]
assert segment.SegmentAlgorithmType == "SEMIAUTOMATIC", segment.SegmentAlgorithmType
assert segment.SegmentAlgorithmName == "lesion-contour"
def walk(items):
    for i in items:
        yield i
        yield from walk(i.get("ContentSequence", []))
region = [i for i in walk(pydicom.dcmread(sr).ContentSequence) if i.ValueType == "SCOORD"][0]
points = np.array(region.GraphicData, dtype=np.float64).reshape(-1, 2)
assert np.array_equal(points, np.vstack([outline, outline[:1]]) + 0.5), "the report's outline is not the one shown"
assert region.ContentSequence[0].ReferencedSOPSequence[0].ReferencedFrameNumber == 2
`, results.seg, results.sr, path.join(scratch, 'cine.csv')], { stdio: ['ignore', 'inherit', 'inherit'] });
  assert.equal(uploads.length, 1, 'the cine loop was uploaded more than once');

  // A file that is no image: the server's refusal is shown.
  await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('no image here\n') });
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#error'), /notes\.txt: the body is not a DICOM, PNG, JPEG, BMP or TIFF image/);

  // A DICOM file without an extension, as scanners and archives write them,
  // through the picker for a file of any name.
  await page.setInputFiles('#any-file', { name: 'IM000001', buffer: fs.readFileSync(path.join(sources, 'cine_3frames.dcm')) });
  await page.waitForFunction(() => /^IM000001: 557 × 471, frame 1 of 3\./.test(document.getElementById('status').textContent));
  assert.ok(await page.locator('#error').isHidden());

  assert.deepEqual(external, [], 'the page asked for something the tool does not serve');
  // The refused upload logs its 415 in the console; nothing else may.
  assert.deepEqual(consoleErrors.filter((m) => !/\b415\b/.test(m)), []);

  const timings = {
    releaseToOutlineMs: { median: median(shown), max: Math.max(...shown), samples: shown },
    dragToFiguresMs: { median: median(dragMs), max: Math.max(...dragMs), samples: dragMs },
    measurementsPerSecondWhileDragging: liveRate,
    measurementRequestMs: { median: median(liveMs), max: Math.max(...liveMs), samples: liveMs },
  };
  fs.writeFileSync(path.join(outDir, 'viewer-timing.json'), JSON.stringify(timings) + '\n');
  console.log(`browser test passed in ${((Date.now() - started) / 1000).toFixed(1)} s: ` +
              `${expected.points.length} points as segment wrote them; release to outline ` +
              `median ${median(shown)} ms, max ${Math.max(...shown)} ms; drag to figures median ` +
              `${median(dragMs)} ms, max ${Math.max(...dragMs)} ms (${liveRate.toFixed(1)} measurements a ` +
              `second while dragging, each request ${median(liveMs)} ms at the median); screenshot ${screenshot}`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
  fs.rmSync(scratch, { recursive: true, force: true });
}
