// The viewer in a real browser: Debian's Chromium, headless, driven by
// Playwright. Picks the first bundled example, drags the manifest's rectangle
// with the mouse and checks that the outline the page received is the one
// `lesion-contour segment` writes for the same image and rectangle; then
// nudges the rectangle with the keyboard, downloads the JSON, and opens a file
// that is no image.
//
//   node viewer.test.mjs TOOL OUT_DIR
//     TOOL     the lesion-contour program
//     OUT_DIR  where the screenshot and the timings go
//   LESION_CHROMIUM=/path/to/chromium overrides the browser found on PATH.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');
const [tool, outDir] = process.argv.slice(2);
if (!tool || !outDir) {
  console.error('usage: node viewer.test.mjs TOOL OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

function findChromium() {
  if (process.env.LESION_CHROMIUM) return process.env.LESION_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('no chromium on PATH (install it: bash scripts/setup-debian.sh chromium, or set LESION_CHROMIUM)');
}

// The first case of the bundled examples' manifest, by column name.
function firstExample() {
  const [header, row] = fs.readFileSync(path.join(repo, 'examples/manifest.csv'), 'utf8').trim().split(/\r?\n/);
  const names = header.split(','), values = row.split(',');
  const c = Object.fromEntries(names.map((n, i) => [n, values[i]]));
  return {
    name: c.case, width: Number(c.width), height: Number(c.height),
    roi: { x: Number(c.roi_x), y: Number(c.roi_y), width: Number(c.roi_w), height: Number(c.roi_h) },
  };
}

// `lesion-contour serve --port 0`, resolved with its address once it listens.
function startServer() {
  const child = spawn(tool, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${out}`)), 10000);
    child.on('exit', (code) => reject(new Error(`the server exited with ${code}: ${out}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/[^\s/]+\//);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[0] });
      }
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const example = firstExample();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lesion-viewer-'));
execFileSync(tool, ['segment', '--out-dir', scratch], { stdio: ['ignore', 'ignore', 'inherit'] });
const expected = JSON.parse(fs.readFileSync(path.join(scratch, `${example.name}.json`), 'utf8'));
assert.deepEqual(expected.roi, example.roi, 'segment used another rectangle than the manifest');

const { child: server, url } = await startServer();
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
  const external = [];
  page.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith('blob:')) external.push(r.url()); });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(e.message));

  await page.goto(url);
  await page.waitForSelector(`#example option:text-is("${example.name}")`, { state: 'attached' });
  await page.selectOption('#example', { label: example.name });
  await page.waitForFunction(() => document.getElementById('hint').hidden);

  // Pixel centres of the rectangle's corner pixels, in the page.
  const box = await page.locator('#canvas').boundingBox();
  const scale = box.width / example.width;
  const at = (x, y) => [box.x + (x + 0.5) * scale, box.y + (y + 0.5) * scale];
  const r = example.roi;

  const drag = async (rect) => {
    const answer = page.waitForResponse((res) => res.url().includes('/api/outline'));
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
  const screenshot = path.join(outDir, 'viewer.png');
  await page.screenshot({ path: screenshot });

  // The JSON download is the document the server sent, unchanged.
  const download = page.waitForEvent('download');
  await page.click('#download-json');
  const saved = await (await download).path();
  const doc = JSON.parse(fs.readFileSync(saved, 'utf8'));
  assert.deepEqual(doc, received);
  assert.deepEqual(doc.points, expected.points);
  assert.deepEqual(doc.roi, r);
  // No DICOM results for a PNG.
  assert.ok(await page.locator('#download-sr').isHidden());
  assert.ok(await page.locator('#download-seg').isHidden());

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
  const moved = page.waitForResponse((res) => res.url().includes('/api/outline'));
  await page.keyboard.press('Enter');
  const movedResponse = await moved;
  assert.ok(movedResponse.url().includes(`x=${r.x + 1}&`), movedResponse.url());
  assert.equal(movedResponse.status(), 200);

  // A DICOM cine loop (written by the DICOM test files' generator): the frame
  // picker, frame 2 outlined with the file's calibration, the measurements
  // as a clinician reads them.
  const dicomDir = path.join(scratch, 'dicom');
  execFileSync('/usr/bin/python3', [new URL('../../../tests/host/dicom/make_dicom_cases.py', import.meta.url).pathname, dicomDir],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  await page.setInputFiles('#file', { name: 'cine.dcm', mimeType: 'application/dicom',
                                      buffer: fs.readFileSync(path.join(dicomDir, 'cine_3frames_rle.dcm')) });
  await page.waitForSelector('#frame-picker:not([hidden])');
  assert.equal(await page.textContent('#frame-count'), '3');
  const secondFrame = page.waitForResponse((res) => res.url().includes('/api/preview?frame=2'));
  await page.locator('#frame').fill('2');
  await page.locator('#frame').press('Enter');
  assert.equal((await secondFrame).status(), 200);
  await page.waitForFunction(() => /frame 2 of 3/.test(document.getElementById('status').textContent));
  {
    const box2 = await page.locator('#canvas').boundingBox();
    const k = box2.width / 557;
    const answer = page.waitForResponse((res) => res.url().includes('/api/outline'));
    await page.mouse.move(box2.x + (r.x + 0.5) * k, box2.y + (r.y + 0.5) * k);
    await page.mouse.down();
    await page.mouse.move(box2.x + (r.x + r.width - 0.5) * k, box2.y + (r.y + r.height - 0.5) * k, { steps: 8 });
    await page.mouse.up();
    const response = await answer;
    assert.equal(response.status(), 200, await response.text());
    assert.ok(response.url().endsWith('&frame=2'), response.url());
    const doc = await response.json();
    assert.equal(doc.frame, 2);
    assert.equal(doc.pixel_spacing.source, 'ultrasound_region');
  }
  await page.waitForFunction(() => document.getElementById('spacing').textContent.startsWith('mm:'));
  assert.equal(await page.textContent('#measurements dt'), 'Long axis');
  assert.match(await page.textContent('#measurements dd'), /^\d+\.\d\u00a0mm \(\d+\.\d\u00a0px\)$/);
  await page.screenshot({ path: path.join(outDir, 'viewer-dicom.png') });

  // The DICOM results are offered for the frame outlined; this cine has no
  // study or series UID to file them under, so the server's refusal shows.
  assert.ok(await page.locator('#download-sr').isVisible());
  assert.ok(await page.locator('#download-seg').isVisible());
  {
    const answer = page.waitForResponse((res) => res.url().includes('/api/seg'));
    await page.click('#download-seg');
    const response = await answer;
    assert.equal(response.status(), 422);
    assert.ok(response.url().includes('name=cine&') && response.url().endsWith('&frame=2'), response.url());
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), /study/);
  }

  // A file that is no image: the server's refusal is shown.
  await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('no image here\n') });
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#error'), /notes\.txt: the body is not a DICOM, PNG, JPEG, BMP or TIFF image/);

  assert.deepEqual(external, [], 'the page asked for something the tool does not serve');
  // The refused upload logs its 415 in the console and the refused SEG its
  // 422; nothing else may.
  assert.deepEqual(consoleErrors.filter((m) => !/\b(415|422)\b/.test(m)), []);

  const timings = { releaseToOutlineMs: { median: median(shown), max: Math.max(...shown), samples: shown } };
  fs.writeFileSync(path.join(outDir, 'viewer-timing.json'), JSON.stringify(timings) + '\n');
  console.log(`browser test passed in ${((Date.now() - started) / 1000).toFixed(1)} s: ` +
              `${expected.points.length} points as segment wrote them; release to outline ` +
              `median ${median(shown)} ms, max ${Math.max(...shown)} ms; screenshot ${screenshot}`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
  fs.rmSync(scratch, { recursive: true, force: true });
}
