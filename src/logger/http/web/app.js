// The live page: readings every sweep from /api/live, charts from /api/history (downsampled by
// the logger to about one point per pixel).
'use strict';

const COLORS = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b',
                '#e377c2', '#7f7f7f', '#bcbd22', '#17becf', '#393b79', '#637939'];
const view = { hours: 6, from: null, to: null }; // from/to set: zoomed in, not following
const stations = new Map(); // station number (line/number on named lines) -> its elements and chart
let clockOffset = 0;         // the logger's clock minus ours
let interval = 1000;
let lastHistory = 0;
// The module's channel count and quantities ({key, name, unit}, in register order), as
// /api/live tells them.
let module = { channels: 0, quantities: [] };

function el(tag, attrs = {}, text = '') {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

function capitalised(name) { return name.charAt(0).toUpperCase() + name.slice(1); }

function reading(v, unit) { return v === null || v === undefined ? '—' : `${v.toFixed(2)} ${unit}`; }

function age(ms) {
  const s = Math.max(0, ms / 1000);
  if (s < 90) return `${s.toFixed(1)} s`;
  if (s < 5400) return `${Math.round(s / 60)} min`;
  return `${(s / 3600).toFixed(1)} h`;
}

function clock(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  const span = view.from ? view.to - view.from : view.hours * 3600e3;
  return `${p(d.getHours())}:${p(d.getMinutes())}` + (span <= 1800e3 ? `:${p(d.getSeconds())}` : '');
}

function keyOf(st) { return st.line ? `${st.line}/${st.station}` : st.station; }

function makeStation(st) {
  const n = st.station;
  const section = el('section', { class: 'station', id: st.line ? `station-${st.line}-${n}` : `station-${n}`, 'data-station': n, 'data-state': 'never' });
  if (st.line) section.dataset.line = st.line;
  const head = el('div', { class: 'head' });
  head.append(el('h2', {}, st.line ? `${st.line} · station ${n}` : `Station ${n}`), el('span', { class: 'badge' }, 'no reply yet'),
              el('span', { class: 'age muted' }), el('span', { class: 'status muted' }));
  const table = el('table', { class: 'readings' });
  const top = el('tr');
  top.append(el('th', {}, 'Channel'), ...module.quantities.map((q) => el('th', {}, capitalised(q.name))));
  table.append(top);
  for (let c = 1; c <= module.channels; c++) {
    const tr = el('tr');
    tr.append(el('th', {}, String(c)), ...module.quantities.map((q) => el('td', { class: q.key, 'data-channel': c }, '—')));
    table.append(tr);
  }
  const box = el('div', { class: 'chart' });
  const body = el('div', { class: 'body' });
  body.append(table, box);
  section.append(head, body);
  document.getElementById('stations').append(section);
  const s = { section, box, chart: null, station: n, line: st.line };
  if (window.Chart) s.chart = makeChart(s); else box.append(el('p', { class: 'nochart' }, 'charts need Chart.js on the logger (libjs-chart.js)'));
  stations.set(keyOf(st), s);
  return s;
}

function makeChart(s) {
  const canvas = el('canvas', { 'data-points': '0', 'data-readings': '0', 'data-legend': '' });
  const selection = el('div', { class: 'selection' });
  s.box.append(canvas, selection);
  // The first quantity on the left axis in solid lines, the others on the right, dashed.
  const datasets = [];
  const scales = { x: { type: 'linear', ticks: { callback: (v) => clock(v), maxTicksLimit: 10 } } };
  module.quantities.forEach((q, k) => {
    for (let c = 0; c < module.channels; c++) {
      const color = COLORS[c % COLORS.length];
      datasets.push({ label: `${q.key.toUpperCase()}${c + 1}`, yAxisID: q.key, data: [],
                      borderColor: color, backgroundColor: color, borderWidth: 1.2,
                      borderDash: k > 0 ? [4, 3] : [], pointRadius: 0, spanGaps: false });
    }
    scales[q.key] = k === 0 ? { position: 'left', title: { display: true, text: q.unit } }
      : { position: 'right', title: { display: true, text: q.unit }, grid: { drawOnChartArea: false } };
  });
  const chart = new Chart(canvas, {
    type: 'line',
    data: { datasets },
    options: {
      animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
      interaction: { mode: 'nearest', intersect: false },
      scales,
      plugins: {
        legend: { position: 'bottom', labels: { boxWidth: 12, boxHeight: 2 } },
        tooltip: { callbacks: { title: (items) => items.length ? new Date(items[0].parsed.x).toLocaleString() : '' } },
      },
    },
  });
  dragToZoom(canvas, selection, chart);
  return chart;
}

// A range picked by dragging across the chart; a double-click follows the present again.
function dragToZoom(canvas, selection, chart) {
  let start = null;
  const x = (e) => e.offsetX;
  canvas.addEventListener('mousedown', (e) => {
    const a = chart.chartArea;
    if (x(e) >= a.left && x(e) <= a.right) start = x(e);
  });
  canvas.addEventListener('mousemove', (e) => {
    if (start === null) return;
    const a = chart.chartArea;
    const end = Math.min(Math.max(x(e), a.left), a.right);
    selection.style.display = 'block';
    selection.style.left = `${Math.min(start, end)}px`;
    selection.style.width = `${Math.abs(end - start)}px`;
  });
  window.addEventListener('mouseup', (e) => {
    if (start === null) return;
    const a = chart.chartArea;
    const end = Math.min(Math.max(e.clientX - canvas.getBoundingClientRect().left, a.left), a.right);
    selection.style.display = 'none';
    if (Math.abs(end - start) > 4) {
      const scale = chart.scales.x;
      const from = scale.getValueForPixel(Math.min(start, end));
      const to = scale.getValueForPixel(Math.max(start, end));
      setView(view.hours, Math.round(from), Math.round(to));
    }
    start = null;
  });
  canvas.addEventListener('dblclick', () => setView(view.hours, null, null));
}

function setView(hours, from, to) {
  Object.assign(view, { hours, from, to });
  for (const b of document.querySelectorAll('#range button')) b.classList.toggle('active', Number(b.dataset.hours) === hours && !from);
  document.getElementById('zoomed').textContent = from ? `${new Date(from).toLocaleString()} – ${new Date(to).toLocaleString()}` : '';
  loadHistory();
}

function showStation(s, st, now) {
  const state = st.fresh ? 'fresh' : (st.good ? 'stale' : 'never');
  s.section.dataset.state = state;
  const badge = s.section.querySelector('.badge');
  badge.textContent = state === 'fresh' ? 'ok' : (state === 'stale' ? 'stale' : 'no good reply');
  s.section.querySelector('.status').textContent = st.status ? `latest read: ${st.status}` +
    (st.response_ms !== undefined ? `, ${st.response_ms.toFixed(1)} ms` : '') : '';
  s.section.querySelector('.age').textContent = st.good ? `last good reply ${age(now - st.good.time)} ago` : '';
  // Stale readings stay visible, struck through, so that no one takes them for current ones.
  for (const q of module.quantities) {
    const cells = s.section.querySelectorAll(`td.${q.key}`);
    cells.forEach((td, c) => { td.textContent = st.good ? reading(st.good[q.key][c], q.unit) : '—'; });
  }
}

async function loadLive() {
  try {
    const r = await fetch('api/live', { cache: 'no-store' });
    const live = await r.json();
    clockOffset = live.now - Date.now();
    module = live.module;
    interval = live.interval;
    // Named lines each have their own interval: the header lists them instead.
    const every = live.lines ? live.lines.map((l) => `${l.line} every ${l.interval / 1000} s`).join(', ')
      : `a sweep every ${live.interval / 1000} s`;
    document.getElementById('line').textContent =
      `${live.port} · ${live.stations.length} station${live.stations.length === 1 ? '' : 's'} · ${every} · ${live.sweeps} sweeps · version ${live.version}`;
    const known = stations.size;
    for (const st of live.stations) showStation(stations.get(keyOf(st)) || makeStation(st), st, live.now);
    document.getElementById('updated').textContent = `updated ${new Date(live.now).toLocaleTimeString()}`;
    if (stations.size !== known || (!view.from && live.now - lastHistory >= Math.max(interval, 10000))) loadHistory();
  } catch (e) {
    document.getElementById('updated').textContent = `the logger does not answer (${e.message})`;
  }
  setTimeout(loadLive, Math.min(Math.max(interval, 1000), 10000));
}

async function loadHistory() {
  const now = Date.now() + clockOffset;
  lastHistory = now;
  const from = view.from || now - view.hours * 3600e3;
  const to = view.to || now;
  for (const s of stations.values()) {
    if (!s.chart) continue;
    const points = Math.max(100, Math.round(s.box.clientWidth || 800));
    const line = s.line ? `&line=${encodeURIComponent(s.line)}` : '';
    try {
      const r = await fetch(`api/history?station=${s.station}${line}&from=${from}&to=${to}&points=${points}`, { cache: 'no-store' });
      const h = await r.json();
      const all = module.quantities.map((q) => h[q.key]);
      s.chart.data.datasets.forEach((d, i) => {
        const series = all[Math.floor(i / module.channels)][i % module.channels];
        d.data = h.time.map((x, k) => ({ x, y: series[k] }));
      });
      s.chart.options.scales.x.min = from;
      s.chart.options.scales.x.max = to;
      s.chart.update('none');
      // For a look from outside (the tests): the points, those with a reading, the legend drawn.
      s.chart.canvas.dataset.points = String(h.time.length);
      s.chart.canvas.dataset.readings = String(h.time.filter((_, k) => all.some((series) => series.some((v) => v[k] !== null))).length);
      s.chart.canvas.dataset.legend = s.chart.legend.legendItems.map((item) => item.text).join(' ');
    } catch (e) { /* the next round tries again */ }
  }
}

for (const b of document.querySelectorAll('#range button')) b.addEventListener('click', () => setView(Number(b.dataset.hours), null, null));
// ?hours=1 opens the charts on the last hour; any span up to the ring's, 0.25 a quarter hour.
const asked = Number(new URLSearchParams(location.search).get('hours'));
setView(asked > 0 && asked <= 24 * 366 ? asked : 6, null, null);
loadLive();
