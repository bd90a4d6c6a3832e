// SPDX-License-Identifier: MIT
// The page: the files the user chose, the core's worker, the tables and the
// reports. Every result is pennovar-report's own output, run in the worker.
'use strict';

(() => {
    const workerSource = document.getElementById('pennovar-worker').textContent;
    const decoder = new TextDecoder('utf-8');

    class Cancelled extends Error {
        constructor() {
            super('cancelled');
            this.name = 'Cancelled';
        }
    }

    // A number for each File object, under which the worker keeps the bytes
    // of a small file it has read: another File, even of the same name, is
    // read again.
    const fileIds = new WeakMap();
    let lastFileId = 0;
    const fileId = (file) => {
        if (!fileIds.has(file))
            fileIds.set(file, ++lastFileId);
        return fileIds.get(file);
    };

    const fileOf = (entry) => ({path: entry.path, file: entry.file, id: fileId(entry.file)});

    // The worker that runs the core, started again after a Cancel.
    class Core {
        constructor(onProgress) {
            this.onProgress = onProgress;
            this.nextId = 1;
            this.pending = new Map();
            this.start();
        }
        start() {
            const url = URL.createObjectURL(new Blob([workerSource], {type: 'text/javascript'}));
            this.worker = new Worker(url);
            URL.revokeObjectURL(url);
            this.ready = new Promise((resolve, reject) => {
                this.readyCallbacks = {resolve, reject};
            });
            this.worker.onmessage = (event) => this.received(event.data);
            this.worker.onerror = (event) => this.fail(event.message || 'the worker stopped');
        }
        received(message) {
            if (message.kind === 'ready') {
                this.readyCallbacks.resolve();
            } else if (message.kind === 'progress') {
                this.onProgress(message.done, message.total);
            } else if (message.kind === 'done') {
                const call = this.pending.get(message.id);
                this.pending.delete(message.id);
                if (call)
                    call.resolve(message);
            } else if (message.kind === 'failed') {
                this.fail(message.message);
            }
        }
        fail(text) {
            this.readyCallbacks.reject(new Error(text));
            for (const call of this.pending.values())
                call.reject(new Error(text));
            this.pending.clear();
            this.worker.terminate();
            this.start();
        }
        // Runs pennovar-report ARGS with the entries ({path, file}) in its
        // folder; resolves to {status, stdout, stderr} with the outputs as
        // arrays of byte blocks. Output 'blob': standard output as one Blob
        // of the given type in an array, made as it grows (for a download);
        // 'listing': the same for a JSON listing, with its index (the
        // number of messages, their makers, the first `head` message lines
        // and the file's object without its messages); 'count': only its
        // size, as stdoutSize.
        // With zip, the argument @TARGET@ names a folder in memory whose
        // files come back as one .zip Blob.
        run(args, entries, {output = 'blocks', type = '', zip = false, head = 0} = {}) {
            return this.send({args, output, type, zip, head, files: entries.map(fileOf)});
        }
        // Asks the core a question on the messages of one entry ({path,
        // file}): 'messageBytes' with {number, limit}, 'firstBytes' with
        // {numbers} ascending. Resolves to {found, bytes, complete, header,
        // checksumAt, error}.
        ask(call, entry, question) {
            return this.send({call, files: [fileOf(entry)], ...question});
        }
        send(request) {
            const id = this.nextId++;
            return new Promise((resolve, reject) => {
                this.pending.set(id, {resolve, reject});
                this.worker.postMessage({id, ...request});
            });
        }
        cancel() {
            this.worker.terminate();
            this.readyCallbacks.reject(new Cancelled());
            for (const call of this.pending.values())
                call.reject(new Cancelled());
            this.pending.clear();
            this.start();
        }
    }

    const text = (blocks) => {
        if (blocks.length === 1)
            return decoder.decode(blocks[0]);
        return decoder.decode(joinBlocks(blocks));
    };
    const joinBlocks = (blocks) => {
        const size = blocks.reduce((n, b) => n + b.length, 0);
        const all = new Uint8Array(size);
        let at = 0;
        for (const b of blocks) {
            all.set(b, at);
            at += b.length;
        }
        return all;
    };
    const asText = (r) => ({stdout: text(r.stdout), stderr: text(r.stderr), status: r.status});
    const pathOf = (file) => file.webkitRelativePath || file.name;

    // ---- Elements ----
    const $ = (id) => document.getElementById(id);
    const progressBar = $('progress');
    const statusText = $('status');
    const cancelButton = $('cancel');

    let busy = 0;
    const core = new Core((done, total) => {
        progressBar.max = Math.max(total, 1);
        progressBar.value = Math.min(done, progressBar.max);
    });
    core.ready.then(() => setStatus('Ready.'), () => {});

    function setStatus(message) {
        statusText.textContent = message;
    }

    // Runs one job with the progress bar and Cancel; a cancelled job resolves to null.
    async function job(label, work) {
        busy++;
        cancelButton.disabled = false;
        progressBar.removeAttribute('value');
        setStatus(label + '…');
        try {
            const result = await work();
            setStatus('Ready.');
            return result;
        } catch (e) {
            if (e instanceof Cancelled) {
                setStatus('Cancelled.');
                return null;
            }
            setStatus('Failed: ' + e.message);
            throw e;
        } finally {
            if (--busy === 0)
                cancelButton.disabled = true;
            progressBar.value = 0;
        }
    }
    cancelButton.addEventListener('click', () => core.cancel());

    // ---- The script interface ----
    const tool = {
        list: (file, options) => core.run(['--list', '--json', file.name], [{path: file.name, file}], options),
        report: (file, actions) => core.run([...actions, file.name], [{path: file.name, file}]),
        summary: (entries, format, options) => core.run(
            ['--summary', ...(format === 'tsv' ? ['--tsv'] : format === 'json' ? ['--json'] : []),
             ...entries.map((e) => e.path)],
            entries, options),
    };
    window.pennovar = Object.freeze({
        ready: core.ready.then(() => undefined),
        list: async (file) => asText(await tool.list(file)),
        report: async (file, actions) => asText(await tool.report(file, actions)),
        // The listing counted in the worker, never kept: for measuring.
        listSize: async (file) => {
            const r = await core.run(['--list', '--json', file.name], [{path: file.name, file}], {output: 'count'});
            return {bytes: r.stdoutSize, status: r.status, memoryGrowth: r.memoryGrowth};
        },
        summary: async (files, format) =>
            asText(await tool.summary(Array.from(files, (file) => ({path: pathOf(file), file})), format)),
        // The bytes of message `number` (0-based, in the listing's order) as
        // the listing's --hex shows them: a MIDI file's sysex event joined,
        // F0 through F7. Null when the file holds no such message.
        messageBytes: async (file, number) => {
            const r = await core.ask('messageBytes', {path: file.name, file}, {number, limit: Number.MAX_SAFE_INTEGER});
            return r.found ? r.bytes : null;
        },
    });

    // ---- Downloads ----
    function download(blocks, name, type) {
        const url = URL.createObjectURL(new Blob(blocks, {type}));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // ---- Input ----
    let entries = []; // {path, file}, sorted by path

    function useEntries(list) {
        const seen = new Map();
        for (const e of list)
            seen.set(e.path, e);
        entries = [...seen.values()].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
        if (entries.length === 0)
            return;
        showCheck();
        showFileChoice();
    }

    $('files').addEventListener('change', (event) =>
        useEntries(Array.from(event.target.files, (file) => ({path: file.name, file}))));
    $('folder').addEventListener('change', (event) =>
        useEntries(Array.from(event.target.files, (file) => ({path: pathOf(file), file}))));

    const drop = $('drop');
    drop.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            $('files').click();
        }
    });
    drop.addEventListener('dragover', (event) => {
        event.preventDefault();
        drop.classList.add('over');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', async (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        const found = [];
        const walks = [];
        for (const item of event.dataTransfer.items) {
            const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
            if (entry)
                walks.push(walkEntry(entry, '', found));
        }
        await Promise.all(walks);
        useEntries(found);
    });

    // A dropped file or folder, its files added to `found` with their paths.
    async function walkEntry(entry, prefix, found) {
        const path = prefix + entry.name;
        if (entry.isFile) {
            const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
            found.push({path, file});
            return;
        }
        const reader = entry.createReader();
        for (;;) {
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (batch.length === 0)
                break;
            await Promise.all(batch.map((child) => walkEntry(child, path + '/', found)));
        }
    }

    // ---- Folder check ----
    const columns = [
        ['path', 'File', 'text'],
        ['size', 'Size (bytes)', 'number'],
        ['container', 'Kind', 'text'],
        ['message_count', 'Messages', 'number'],
        ['complete', 'Complete', 'number'],
        ['unterminated', 'Unterminated', 'number'],
        ['interrupted', 'Interrupted', 'number'],
        ['stray_f7', 'Stray F7', 'number'],
        ['bytes_outside', 'Bytes outside', 'number'],
        ['checksum_good', 'Sums good', 'number'],
        ['checksum_bad', 'Sums bad', 'number'],
        ['checksum_none', 'No sum', 'number'],
        ['makers', 'Makers', 'text'],
        ['starts', 'F0 starts', 'number'],
        ['ends', 'F7 ends', 'number'],
        ['biggest', 'Biggest', 'number'],
        ['model', 'Model', 'text'],
        ['escape_valid', 'Sum valid', 'text'],
        ['analysis_error', 'Analysis error', 'text'],
        ['error', 'Error', 'text'],
        ['verdict', 'Verdict', 'text'],
    ];
    let checkRows = [];
    let sortKey = null;
    let sortDown = false;

    async function showCheck() {
        const chosen = entries;
        const result = await job('Checking ' + chosen.length + ' file(s)', () => tool.summary(chosen, 'json'));
        if (!result || chosen !== entries)
            return;
        checkRows = JSON.parse(text(result.stdout));
        sortKey = null;
        $('check').hidden = false;
        drawCheck();
    }

    function cellText(row, key) {
        const value = row[key];
        if (value === null || value === undefined)
            return '';
        if (key === 'makers')
            return value.join('; ');
        if (key === 'escape_valid')
            return value ? 'yes' : 'no';
        return String(value);
    }

    function drawCheck() {
        const table = $('check-table');
        const head = document.createElement('tr');
        for (const [key, label, kind] of columns) {
            const th = document.createElement('th');
            th.scope = 'col';
            if (kind === 'number')
                th.className = 'number';
            th.setAttribute('aria-sort', sortKey === key ? (sortDown ? 'descending' : 'ascending') : 'none');
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = label + (sortKey === key ? (sortDown ? ' ▼' : ' ▲') : '');
            button.addEventListener('click', () => {
                sortDown = sortKey === key ? !sortDown : false;
                sortKey = key;
                drawCheck();
                table.querySelector(`thead th:nth-child(${columns.findIndex((c) => c[0] === key) + 1}) button`).focus();
            });
            th.append(button);
            head.append(th);
        }
        table.tHead.replaceChildren(head);

        const rows = checkRows.slice();
        if (sortKey) {
            const kind = columns.find((c) => c[0] === sortKey)[2];
            rows.sort((a, b) => {
                const x = kind === 'number' ? (a[sortKey] ?? -1) : cellText(a, sortKey);
                const y = kind === 'number' ? (b[sortKey] ?? -1) : cellText(b, sortKey);
                const order = x < y ? -1 : x > y ? 1 : 0;
                return sortDown ? -order : order;
            });
        }
        const body = document.createElement('tbody');
        for (const row of rows) {
            const tr = document.createElement('tr');
            for (const [key, , kind] of columns) {
                const td = document.createElement('td');
                if (kind === 'number')
                    td.className = 'number';
                if (key === 'path') {
                    const button = document.createElement('button');
                    button.type = 'button';
                    button.textContent = row.path;
                    button.addEventListener('click', () => chooseFile(row.path));
                    td.append(button);
                } else if (key === 'verdict') {
                    const span = document.createElement('span');
                    span.className = 'verdict verdict-' + row.verdict;
                    span.textContent = row.verdict;
                    td.append(span);
                } else {
                    td.textContent = cellText(row, key);
                }
                tr.append(td);
            }
            body.append(tr);
        }
        table.tBodies[0].replaceWith(body);

        // Totals: the sums of the counts, the verdicts counted.
        const foot = document.createElement('tr');
        for (const [key, , kind] of columns) {
            const td = document.createElement('td');
            if (key === 'path') {
                td.textContent = 'Total: ' + rows.length + ' file(s)';
            } else if (kind === 'number' && key !== 'biggest') {
                td.className = 'number';
                td.textContent = String(rows.reduce((n, r) => n + (r[key] ?? 0), 0));
            } else if (key === 'verdict') {
                const counts = {};
                for (const r of rows)
                    counts[r.verdict] = (counts[r.verdict] || 0) + 1;
                td.textContent = Object.entries(counts).map(([v, n]) => n + ' ' + v).join(', ');
            }
            foot.append(td);
        }
        table.tFoot.replaceChildren(foot);
    }

    async function downloadSummary(format, name, type) {
        const chosen = entries;
        const result = await job('Preparing ' + name, () => tool.summary(chosen, format, {output: 'blob', type}));
        if (result)
            download(result.stdout, name, type);
    }
    $('download-tsv').addEventListener('click', () =>
        downloadSummary('tsv', 'pennovar-summary.tsv', 'text/tab-separated-values'));
    $('download-summary-json').addEventListener('click', () =>
        downloadSummary('json', 'pennovar-summary.json', 'application/json'));

    // ---- One file: messages, bytes and reports ----
    const fileChoice = $('file-choice');
    let current = null; // {path, file}
    // The JSON listing of the current file: its Blob, the file's object
    // without its messages (file), the makers met, the number of messages
    // and the first ShownRows message lines (head), the last four gathered
    // by the worker as it wrote the listing. A filter reads the Blob.
    let listing = null;
    const noListing = () => ({blob: null, file: {messages: [], embedded: []}, makers: new Map(), total: 0, head: []});

    function showFileChoice() {
        fileChoice.replaceChildren(...entries.map((e, i) => new Option(e.path, String(i))));
        $('file').hidden = false;
        chooseFile(entries[0].path);
    }
    fileChoice.addEventListener('change', () => chooseFile(entries[Number(fileChoice.value)].path));

    // The listing of a file larger than this is made only when asked for:
    // it takes a while, and its text can be larger than the file.
    const LargeFile = 32 * 1024 * 1024;

    // Reads a listing's Blob a slice at a time: visit(line, number) for
    // each message (see ListingReader).
    const ListingSlice = 8 << 20;
    async function readListing(blob, visit) {
        const reader = new ListingReader(visit);
        for (let at = 0; at < blob.size; at += ListingSlice)
            reader.take(await blob.slice(at, at + ListingSlice).arrayBuffer());
        return reader.file();
    }

    async function chooseFile(path, evenLarge = false) {
        const index = entries.findIndex((e) => e.path === path);
        if (index < 0)
            return;
        fileChoice.value = String(index);
        current = entries[index];
        $('report').textContent = '';
        $('hex').textContent = '';
        const chosen = current;
        $('list-large').hidden = true;
        listing = noListing();
        if (chosen.file.size > LargeFile && !evenLarge) {
            fillMakers();
            await drawMessages();
            $('message-count').textContent = 'A large file: its messages are listed on request.';
            $('list-large').hidden = false;
            return;
        }
        const result = await job('Listing ' + chosen.path, () =>
            tool.list(chosen.file, {output: 'listing', type: 'application/json', head: ShownRows}));
        if (!result || chosen !== current)
            return;
        const made = result.index;
        listing = {blob: result.stdout[0], file: made.file, total: made.total, head: made.head,
                   makers: new Map(made.makers.map((maker) => [maker.id, makerLabel({maker})]))};
        fillMakers();
        $('filter-maker').value = '';
        if (result.status !== 0 && result.stderr.length)
            setStatus(text(result.stderr).trim());
        await drawMessages();
    }

    function makerLabel(m) {
        return m.maker ? (m.maker.name ? m.maker.name + ' (' + m.maker.id + ')' : m.maker.id) : '';
    }

    function fillMakers() {
        const select = $('filter-maker');
        $('download-zip-maker').disabled = true;
        select.replaceChildren(new Option('All makers', ''),
                               ...[...listing.makers].sort((a, b) => a[1].localeCompare(b[1])).map(([id, label]) => new Option(label, id)));
    }

    const ShownRows = 5000;
    const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');

    // The line of an embedded MIDI file (a style of an Electone registration),
    // what tells the slots apart first: ""User 3", empty slot, 1 message -
    // embedded MIDI file 2 at 9040, 387 bytes, tempo 120 bpm, 4/4, sections
    // SInt, Main A", as the window's message table says it.
    function groupLine(e, shown) {
        let line = `"${e.track_name}"` + (e.empty ? ', empty slot' : '') +
            (e.cut ? ', cut by the end of the file' : '') +
            `, ${shown} ${shown === 1 ? 'message' : 'messages'} - embedded MIDI file ${e.number} at ${e.offset}, ${e.end - e.offset} bytes`;
        const details = [];
        if (e.tempo !== null)
            details.push(`tempo ${Number((60000000 / e.tempo).toFixed(2))} bpm`);
        if (e.time_signature !== null)
            details.push(e.time_signature);
        if (e.sections.length)
            details.push('sections ' + e.sections.join(', '));
        if (details.length)
            line += ', ' + details.join(', ');
        if (e.chunks.length)
            line += '; chunks ' + e.chunks.join(', ');
        return line;
    }

    function messageRow(m, body) {
        const tr = document.createElement('tr');
        tr.tabIndex = 0;
        tr.dataset.number = String(m.number);
        const cells = [
            ['number mono', m.offset.toString(16).toUpperCase().padStart(8, '0')],
            ['number', String(m.length)],
            ['', m.status],
            ['number', m.device === null ? '' : String(m.device)],
            ['mono', m.model ?? ''],
            ['', m.checksum.verdict + (m.checksum.rule !== 'none' ? ' (' + m.checksum.rule + ')' : '')],
            ['mono', ''],
            ['', makerLabel(m)],
        ];
        for (const [cls, value] of cells) {
            const td = document.createElement('td');
            td.className = cls;
            td.textContent = value;
            tr.append(td);
        }
        const open = () => {
            for (const row of body.querySelectorAll('tr.chosen'))
                row.classList.remove('chosen');
            tr.classList.add('chosen');
            showBytes(m);
        };
        tr.addEventListener('click', open);
        tr.addEventListener('keydown', (event) => {
            if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                open();
            }
        });
        return tr;
    }

    // A group's heading row; its button shows or hides the rows under it.
    function groupRow(e, rows) {
        const tr = document.createElement('tr');
        tr.className = 'group' + (e.empty ? ' empty' : '') + (e.cut ? ' cut' : '');
        const th = document.createElement('th');
        th.scope = 'rowgroup';
        th.colSpan = 8;
        const button = document.createElement('button');
        button.type = 'button';
        button.setAttribute('aria-expanded', 'false');
        button.textContent = groupLine(e, rows.length);
        button.disabled = rows.length === 0;
        button.addEventListener('click', () => {
            const open = button.getAttribute('aria-expanded') !== 'true';
            button.setAttribute('aria-expanded', String(open));
            for (const row of rows)
                row.hidden = !open;
        });
        th.append(button);
        tr.append(th);
        return tr;
    }

    // The table holds the first ShownRows messages the filters let through;
    // the others are only counted.
    let drawing = 0;
    async function drawMessages() {
        const drawn = [];
        let shown = 0;
        const maker = $('filter-maker').value;
        const status = $('filter-status').value;
        const sum = $('filter-checksum').value;
        const shows = (line) => (!maker || MessageLine.makerId(line) === maker) &&
                                (!status || MessageLine.status(line) === status) &&
                                (!sum || MessageLine.verdict(line) === sum);
        const from = listing;
        const generation = ++drawing;
        const take = (line, number) => {
            if (!shows(line))
                return;
            if (++shown <= ShownRows) {
                const m = MessageLine.parse(line);
                m.number = number;
                drawn.push(m);
            }
        };
        // Unfiltered, the rows drawn are the listing's first; only a filter
        // reads the listing through.
        if (!maker && !status && !sum) {
            from.head.forEach((text, number) => take(MessageLine.of(text), number));
            shown = from.total;
        } else if (from.blob) {
            await readListing(from.blob, take);
        }
        // A newer drawing, or another file, has taken over meanwhile.
        if (generation !== drawing || from !== listing)
            return;
        const body = document.createElement('tbody');
        // The messages of an embedded file under its heading, which stands
        // where its first message does; a file with none shown stands in its
        // place by offset, unless a filter hides its messages.
        const embedded = from.file?.embedded ?? [];
        const filtered = Boolean(maker || status || sum);
        const members = embedded.map(() => []);
        for (const m of drawn)
            if (m.embedded !== undefined)
                members[m.embedded].push(m);
        let next = 0; // the next embedded file not yet placed by offset
        const placed = new Set();
        const place = (index) => {
            placed.add(index);
            const rows = members[index].map((m) => messageRow(m, body));
            for (const row of rows)
                row.hidden = true;
            body.append(groupRow(embedded[index], rows), ...rows);
        };
        const placeEmptyBefore = (offset) => {
            for (; next < embedded.length && embedded[next].offset <= offset; ++next)
                if (!filtered && members[next].length === 0)
                    place(next);
        };
        for (const m of drawn) {
            placeEmptyBefore(m.offset);
            if (m.embedded === undefined)
                body.append(messageRow(m, body));
            else if (!placed.has(m.embedded))
                place(m.embedded);
        }
        placeEmptyBefore(Infinity);
        $('message-table').tBodies[0].replaceWith(body);
        fillFirstBytes(body, drawn);
        $('message-count').textContent = shown > ShownRows
            ? `showing ${ShownRows} of ${shown} messages (${listing.total} in the file)`
            : `${shown} of ${listing.total} messages`;
    }
    for (const id of ['filter-maker', 'filter-status', 'filter-checksum'])
        $(id).addEventListener('change', drawMessages);
    $('filter-maker').addEventListener('change', () => {
        $('download-zip-maker').disabled = !$('filter-maker').value;
    });

    // The messages as .syx files named as --extract names them, in one .zip.
    async function downloadZip(options) {
        if (!current)
            return;
        const chosen = current;
        const args = ['--extract', '@TARGET@', '--quiet', ...options, chosen.file.name];
        const result = await job('Extracting from ' + chosen.path,
                                 () => core.run(args, [{path: chosen.file.name, file: chosen.file}], {zip: true}));
        if (!result)
            return;
        if (result.status !== 0)
            setStatus(text(result.stderr).trim());
        download([result.zip], chosen.file.name + '.zip', 'application/zip');
    }
    $('download-zip-all').addEventListener('click', () => downloadZip([]));
    $('download-zip-good').addEventListener('click', () => downloadZip(['--only', 'good']));
    $('download-zip-maker').addEventListener('click', () =>
        downloadZip(['--maker', $('filter-maker').value.replaceAll(' ', '-')]));

    // The first-bytes cells of the rows drawn, in file order, all from one
    // reading of the file up to the last of them: the bytes the listing's
    // text shows (a MIDI file's event joined, real-time bytes left out).
    async function fillFirstBytes(body, drawn) {
        const chosen = current;
        if (drawn.length === 0)
            return;
        const numbers = drawn.map((m) => m.number).sort((a, b) => a - b);
        let answer;
        try {
            answer = await core.ask('firstBytes', chosen, {numbers});
        } catch (e) {
            return; // cancelled, or the worker stopped: the cells stay empty
        }
        if (chosen !== current || !answer.found || !body.isConnected)
            return;
        const cells = new Map();
        numbers.forEach((number, i) => {
            const at = 9 * i;
            cells.set(number, Array.from(answer.bytes.subarray(at + 1, at + 1 + answer.bytes[at]), hex2).join(' '));
        });
        for (const row of body.rows)
            if (row.dataset.number !== undefined)
                row.cells[6].textContent = cells.get(Number(row.dataset.number)) ?? '';
    }

    // The message's bytes, 16 to a line under their offset from its F0, as
    // the message table's hex view shows them: its header and check-sum byte
    // marked.
    const HexLimit = 64 * 1024;
    async function showBytes(m) {
        const chosen = current;
        const pre = $('hex');
        let answer;
        try {
            answer = await core.ask('messageBytes', chosen, {number: m.number, limit: HexLimit});
        } catch (e) {
            return;
        }
        if (chosen !== current)
            return;
        pre.replaceChildren();
        if (!answer.found) {
            pre.append(`Cannot read message ${m.number + 1}: ${answer.error || 'the file has changed since it was read'}\n`);
            return;
        }
        const bytes = answer.bytes;
        for (let line = 0; line < bytes.length; line += 16) {
            pre.append(line.toString(16).toUpperCase().padStart(8, '0') + ' ');
            for (let i = line; i < Math.min(line + 16, bytes.length); ++i) {
                const cell = hex2(bytes[i]);
                if (i < answer.header || i === answer.checksumAt) {
                    const span = document.createElement('span');
                    span.className = i === answer.checksumAt ? 'mark-sum' : 'mark-header';
                    span.textContent = cell;
                    pre.append(' ', span);
                } else {
                    pre.append(' ' + cell);
                }
            }
            pre.append('\n');
        }
        if (!answer.complete)
            pre.append(`… only its first ${HexLimit} bytes are shown\n`);
    }

    $('list-large').addEventListener('click', () => current && chooseFile(current.path, true));
    $('download-list-json').addEventListener('click', async () => {
        if (!current)
            return;
        const chosen = current;
        // A large file's listing is made for the download alone.
        const blocks = (listing.blob && [listing.blob]) ?? (await job('Listing ' + chosen.path, () =>
            tool.list(chosen.file, {output: 'blob', type: 'application/json'})))?.stdout;
        if (blocks)
            download(blocks, chosen.file.name + '.json', 'application/json');
    });

    for (const button of document.querySelectorAll('.reports button')) {
        button.addEventListener('click', async () => {
            if (!current)
                return;
            const chosen = current;
            const actions = button.dataset.actions.split(' ');
            const result = await job('Report on ' + chosen.path, () => tool.report(chosen.file, actions));
            if (!result || chosen !== current)
                return;
            $('report').textContent = text(result.stdout) + text(result.stderr);
        });
    }
})();
