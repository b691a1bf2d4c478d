// The study browser, when the viewer is served with an archive
// (`serve --dicomweb URL`): search studies by patient and date, pick a
// series and an image, open it as an uploaded file is opened; then
// "Store in archive" sends the report and segmentation of the outline shown
// (the library's, or the user's correction) back. The server holds the
// archive's address and credentials: the page names studies, series and
// images by their UIDs only.
import { errorOf, loadImage, outlineBody, outlineQuery, state } from './app.js';

{
  const byId = (id) => document.getElementById(id);
  const dialog = byId('archive');
  const archive = {
    open: null,   // {study, series, instance} of the image shown, when it came from the archive
    bytes: null,  // that image's file, to tell it from another opened since
  };

  function setArchiveStatus(text, isError) {
    byId('archive-status').textContent = text;
    byId('archive-status').classList.toggle('error', Boolean(isError));
  }

  async function getJson(path) {
    const response = await fetch(path);
    if (!response.ok) throw new Error(await errorOf(response));
    return response.json();
  }

  // One list item: a button with a picture (optional) and lines of text.
  function item(list, lines, onPick, picture) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-pressed', 'false');
    if (picture) button.append(picture);
    const text = document.createElement('span');
    lines.filter(Boolean).forEach((line, i) => {
      if (i) text.append(document.createElement('br'));
      text.append(line);
    });
    button.append(text);
    button.addEventListener('click', () => {
      for (const other of list.querySelectorAll('button')) other.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-pressed', 'true');
      onPick();
    });
    li.append(button);
    list.append(li);
    return button;
  }

  const personName = (pn) => (pn || '').split('=')[0].split('^').filter(Boolean).join(', ');
  const isoDate = (da) => (/^\d{8}$/.test(da || '') ? `${da.slice(0, 4)}-${da.slice(4, 6)}-${da.slice(6)}` : da || '');
  const query = (params) => new URLSearchParams(params).toString();

  async function search() {
    for (const id of ['archive-studies', 'archive-series', 'archive-instances']) byId(id).replaceChildren();
    setArchiveStatus('Searching…');
    const params = {
      patient_id: byId('archive-patient-id').value.trim(),
      patient_name: byId('archive-patient-name').value.trim(),
      date_from: byId('archive-date-from').value,
      date_to: byId('archive-date-to').value,
    };
    let studies;
    try {
      studies = await getJson(`/api/archive/studies?${query(params)}`);
    } catch (e) {
      setArchiveStatus(`The archive: ${e.message}`, true);
      return;
    }
    setArchiveStatus(studies.length ? `${studies.length} ultrasound stud${studies.length === 1 ? 'y' : 'ies'}`
                                    : 'No ultrasound study matches.');
    for (const s of studies) {
      item(byId('archive-studies'),
        [`${personName(s.patient_name) || '(no name)'} · ${s.patient_id || '(no ID)'}`,
         `${isoDate(s.study_date)} ${s.description || ''}`.trim(),
         s.instances === null ? '' : `${s.instances} image${s.instances === 1 ? '' : 's'}`],
        () => listSeries(s));
    }
  }

  async function listSeries(study) {
    byId('archive-series').replaceChildren();
    byId('archive-instances').replaceChildren();
    let series;
    try {
      series = await getJson(`/api/archive/series?${query({ study: study.study_uid })}`);
    } catch (e) {
      setArchiveStatus(`The archive: ${e.message}`, true);
      return;
    }
    setArchiveStatus(`${personName(study.patient_name)}, ${isoDate(study.study_date)}: ${series.length} series`);
    for (const s of series) {
      item(byId('archive-series'),
        [`${s.modality || '?'} ${s.number === null ? '' : `#${s.number}`}`.trim(), s.description,
         s.instances === null ? '' : `${s.instances} image${s.instances === 1 ? '' : 's'}`],
        () => listInstances(study, s));
    }
  }

  async function listInstances(study, series) {
    const list = byId('archive-instances');
    list.replaceChildren();
    let instances;
    try {
      instances = await getJson(`/api/archive/instances?${query({ study: study.study_uid, series: series.series_uid })}`);
    } catch (e) {
      setArchiveStatus(`The archive: ${e.message}`, true);
      return;
    }
    const thumbnails = [];
    for (const i of instances) {
      const where = { study: study.study_uid, series: series.series_uid, instance: i.instance_uid };
      const picture = document.createElement('img');
      picture.alt = '';
      const size = i.columns === null ? '' : `${i.columns} × ${i.rows}`;
      const frames = i.frames !== null && i.frames > 1 ? `, ${i.frames} frames` : '';
      item(list, [`Image ${i.number === null ? '' : i.number}`.trim(), `${size}${frames}`],
        () => openInstance(where, study), picture);
      thumbnails.push([picture, where]);
    }
    // The archive's renderings, a few at a time: the server's workers serve the page too.
    const next = async () => {
      for (let t = thumbnails.shift(); t; t = thumbnails.shift()) {
        const [picture, where] = t;
        try {
          const response = await fetch(`/api/archive/thumbnail?${query(where)}`);
          if (response.ok) picture.src = URL.createObjectURL(await response.blob());
        } catch (e) { /* no thumbnail: the text says enough */ }
      }
    };
    await Promise.all([next(), next()]);
  }

  async function openInstance(where, study) {
    setArchiveStatus('Fetching the image…');
    let blob;
    try {
      const response = await fetch(`/api/archive/instance?${query(where)}`);
      if (!response.ok) throw new Error(await errorOf(response));
      blob = await response.blob();
    } catch (e) {
      setArchiveStatus(`The archive: ${e.message}`, true);
      return;
    }
    dialog.close();
    const name = `${(study.patient_id || 'archive').replace(/[^A-Za-z0-9_-]/g, '_')}_${where.instance.slice(-12)}`;
    Object.assign(archive, { open: where, bytes: blob });
    await loadImage(blob, `${name}.dcm`);
    // The image shown is the archive's only if it was opened.
    if (state.bytes !== blob) Object.assign(archive, { open: null, bytes: null });
    showStore();
  }

  // "Store in archive": for an image of the archive with a complete
  // outline shown (measured and reviewed), as the downloads are.
  function showStore() {
    const button = byId('archive-store');
    button.hidden = !archive.open;
    button.disabled = !(archive.open && state.result && state.settled && state.outline);
  }

  async function store() {
    const answer = byId('archive-answer');
    byId('archive-store').disabled = true;
    answer.hidden = false;
    answer.classList.remove('error');
    answer.textContent = 'Storing in the archive…';
    try {
      // The outline shown: the library's (no body) or the user's.
      const response = await fetch(`/api/archive/store?${outlineQuery(state.rect)}&${query(archive.open)}`,
        { method: 'POST', body: outlineBody(state.outline) });
      if (!response.ok) throw new Error(await errorOf(response));
      const body = await response.json();
      const kinds = body.stored.map((s) => s.kind).join(' and ');
      answer.textContent = `Stored in the archive (${body.status}): the ${kinds}.`;
    } catch (e) {
      answer.classList.add('error');
      answer.textContent = `Not stored: ${e.message}`;
    }
    showStore();
  }

  // A new image or outline from anywhere on the page.
  document.addEventListener('viewer:image', () => {
    if (state.bytes !== archive.bytes) Object.assign(archive, { open: null, bytes: null });
    byId('archive-answer').hidden = true;
    showStore();
  });
  document.addEventListener('viewer:result', showStore);

  byId('archive-open').addEventListener('click', () => dialog.showModal());
  byId('archive-close').addEventListener('click', () => dialog.close());
  byId('archive-search').addEventListener('submit', (e) => {
    e.preventDefault();
    search();
  });
  byId('archive-store').addEventListener('click', store);

  fetch('/api/archive').then((r) => (r.ok ? r.json() : { enabled: false })).then((a) => {
    byId('archive-open').hidden = !a.enabled;
  }).catch(() => { /* the page works without an archive */ });
}
