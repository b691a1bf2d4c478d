// The study browser in a real browser (Debian's Chromium, headless, driven by
// Playwright), against a real archive: run under tests/support/orthanc_archive.py,
// which starts Debian's Orthanc with the test images uploaded and names it in
// LESION_TEST_ARCHIVE_URL and LESION_TEST_ARCHIVE_CREDENTIALS. Searches the
// patient, opens the calibrated image, drags the rectangle, stores the
// results, and checks that the archive holds a report and a segmentation in
// the image's study, that storing it again adds nothing, that the outline
// corrected by hand is stored as another result, and that the page never
// saw the archive's address.
//
//   node archive.test.mjs TOOL OUT_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { findChromium, startServer } from './served-tool.mjs';

const [tool, outDir] = process.argv.slice(2);
const archiveUrl = process.env.LESION_TEST_ARCHIVE_URL;
const credentialsFile = process.env.LESION_TEST_ARCHIVE_CREDENTIALS;
if (!tool || !outDir || !archiveUrl || !credentialsFile) {
  console.error('usage: orthanc_archive.py --shim SO --upload FILE... -- node archive.test.mjs TOOL OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const ROI = { x: 153, y: 139, width: 216, height: 124 };  // the example's lesion

// The archive as the tests see it (never the page): QIDO with the credentials.
const [, user, password] = fs.readFileSync(credentialsFile, 'utf8').match(/^basic ([^:]+):(\S+)/);
const authorization = `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;
async function qido(pathAndQuery) {
  const response = await fetch(`${archiveUrl}${pathAndQuery}`, { headers: { Authorization: authorization } });
  assert.equal(response.status, 200, `${pathAndQuery}: ${response.status}`);
  return response.json();
}
const tagValue = (dataSet, tag) => (dataSet[tag] && dataSet[tag].Value ? dataSet[tag].Value[0] : undefined);

const { child: server, url } = await startServer(tool, ['--dicomweb', archiveUrl, '--dicomweb-credentials', credentialsFile]);
const browser = await chromium.launch({
  executablePath: findChromium(), headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const started = Date.now();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const seen = [];  // every answer the page received, to look for the archive's address
  page.on('response', async (r) => {
    const type = r.headers()['content-type'] || '';
    if (type.includes('json')) seen.push(await r.text().catch(() => ''));
  });
  const consoleErrors = [];
  page.on('pageerror', (e) => consoleErrors.push(e.message));

  await page.goto(url);
  await page.waitForSelector('#archive-open:not([hidden])');
  await page.click('#archive-open');
  await page.fill('#archive-patient-name', 'Test');
  await page.fill('#archive-date-from', '2026-01-01');
  await page.click('#archive-find');
  const study = page.locator('#archive-studies button', { hasText: 'LC-0001' });
  await study.waitFor();
  assert.equal(await page.locator('#archive-studies button').count(), 1);
  await study.click();
  // The calibrated image is the one of a single frame in series 1 of its own.
  await page.waitForSelector('#archive-series button');
  const studyUid = (await qido('/studies?PatientID=LC-0001'))[0]['0020000D'].Value[0];
  let target = null;
  for (const s of await qido(`/studies/${studyUid}/series`)) {
    for (const i of await qido(`/studies/${studyUid}/series/${tagValue(s, '0020000E')}/instances?includefield=00280008`))
      if (tagValue(i, '00280008') === undefined) target = { series: tagValue(s, '0020000E'), instance: tagValue(i, '00080018') };
  }
  assert.ok(target, 'no single-frame image in the archive');
  const buttons = page.locator('#archive-series button');
  for (let k = 0; k < await buttons.count(); ++k) {
    await buttons.nth(k).click();
    await page.waitForSelector('#archive-instances button');
    const listed = await page.evaluate(() => document.getElementById('archive-instances').textContent);
    if (!/frames/.test(listed)) break;
  }
  // Thumbnails from the archive's renderings.
  await page.waitForFunction(() => {
    const img = document.querySelector('#archive-instances img');
    return img && img.complete && img.naturalWidth > 0;
  });
  await page.screenshot({ path: path.join(outDir, 'archive-browser.png') });
  await page.click('#archive-instances button');
  await page.waitForFunction(() => document.getElementById('hint').hidden && !document.getElementById('archive').open);
  assert.ok(await page.locator('#archive-store').isVisible());
  assert.ok(await page.locator('#archive-store').isDisabled(), 'Store offered before an outline');

  const box = await page.locator('#canvas').boundingBox();
  const k = box.width / 557;
  const outlined = page.waitForResponse((res) => res.url().includes('/api/outline'));
  await page.mouse.move(box.x + (ROI.x + 0.5) * k, box.y + (ROI.y + 0.5) * k);
  await page.mouse.down();
  await page.mouse.move(box.x + (ROI.x + ROI.width - 0.5) * k, box.y + (ROI.y + ROI.height - 0.5) * k, { steps: 8 });
  await page.mouse.up();
  const outline = await outlined;
  assert.equal(outline.status(), 200, await outline.text());
  const libraryOutline = await outline.json();
  assert.equal(libraryOutline.pixel_spacing.source, 'ultrasound_region');
  await page.waitForFunction(() => !document.getElementById('archive-store').disabled);

  const before = (await qido(`/studies/${studyUid}/series`)).length;
  const stored = page.waitForResponse((res) => res.url().includes('/api/archive/store'));
  await page.click('#archive-store');
  const answer = await stored;
  assert.equal(answer.status(), 200, await answer.text());
  const body = await answer.json();
  assert.deepEqual(body.stored.map((s) => s.kind), ['report', 'segmentation']);
  await page.waitForFunction(() => /^Stored in the archive/.test(document.getElementById('archive-answer').textContent));
  await page.screenshot({ path: path.join(outDir, 'archive-stored.png') });

  // The report and the segmentation are in the image's study, in series of their own.
  const series = await qido(`/studies/${studyUid}/series`);
  assert.equal(series.length, before + 2);
  const modalities = series.map((s) => tagValue(s, '00080060')).sort();
  assert.ok(modalities.includes('SR') && modalities.includes('SEG'), modalities.join(' '));
  for (const s of body.stored) {
    const found = await qido(`/studies/${studyUid}/instances?SOPInstanceUID=${s.sop_instance_uid}`);
    assert.equal(found.length, 1, `${s.kind} ${s.sop_instance_uid} is not in the study`);
  }

  // A second store of the same outline is the same result: the same UIDs,
  // nothing added to the study.
  await page.waitForFunction(() => !document.getElementById('archive-store').disabled);
  const again = page.waitForResponse((res) => res.url().includes('/api/archive/store'));
  await page.click('#archive-store');
  const second = await (await again).json();
  assert.deepEqual(second.stored, body.stored);
  assert.equal((await qido(`/studies/${studyUid}/series`)).length, before + 2);

  // The outline corrected by hand (its top point dragged up 10 pixels) is
  // another result: stored beside the library's, a segmentation of the
  // user's outline.
  {
    const top = libraryOutline.points.reduce((a, p) => (p[1] < a[1] ? p : a));
    // The page's layout may have moved since (the header's buttons wrap).
    const now = await page.locator('#canvas').boundingBox();
    const at = (x, y) => [now.x + (x + 0.5) * now.width / 557, now.y + (y + 0.5) * now.width / 557];
    const settled = page.waitForResponse((res) => res.url().includes('/api/outline') && !res.url().includes('review=none'));
    await page.mouse.move(...at(top[0], top[1]));
    await page.mouse.down();
    for (let step = 1; step <= 10; ++step) await page.mouse.move(...at(top[0], top[1] - step), { steps: 2 });
    await page.mouse.up();
    assert.equal((await settled).status(), 200);
    await page.waitForFunction(() => document.getElementById('outline-source').textContent === 'Outline: edited');
    await page.waitForFunction(() => !document.getElementById('archive-store').disabled);
    const editedStore = page.waitForResponse((res) => res.url().includes('/api/archive/store'));
    await page.click('#archive-store');
    const editedAnswer = await editedStore;
    assert.equal(editedAnswer.status(), 200, await editedAnswer.text());
    const edited = await editedAnswer.json();
    for (let i = 0; i < 2; ++i) assert.notEqual(edited.stored[i].sop_instance_uid, body.stored[i].sop_instance_uid);
    assert.equal((await qido(`/studies/${studyUid}/series`)).length, before + 4);
    const seg = await qido(`/studies/${studyUid}/instances?SOPInstanceUID=${edited.stored[1].sop_instance_uid}` +
                           '&includefield=00620005');
    assert.equal(seg.length, 1, 'the edited outline\'s segmentation is not in the study');
  }

  // Another image opened from a file: Store is no longer offered.
  await page.setInputFiles('#file', { name: 'example.png', mimeType: 'image/png',
                                      buffer: fs.readFileSync(new URL('../../../examples/benign_168.png', import.meta.url)) });
  await page.waitForFunction(() => document.getElementById('archive-store').hidden);

  for (const text of seen) {
    assert.ok(!text.includes(archiveUrl) && !text.includes(archiveUrl.split('/')[2]), `the page saw the archive: ${text.slice(0, 200)}`);
    assert.ok(!text.includes(password), 'the page saw the archive password');
  }
  assert.deepEqual(consoleErrors, []);
  console.log(`archive browser test passed in ${((Date.now() - started) / 1000).toFixed(1)} s: searched, opened, ` +
              `outlined and stored ${body.stored.map((s) => s.sop_instance_uid).join(', ')}`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
}
