// SPDX-License-Identifier: MIT
// The page's worker, placed after the zip writer (ZipStream) and the core's
// script (createPennovarCore). It runs pennovar-report's command line in
// the core, once per request, on the user's files mounted read-only: they
// are read in slices where they lie and never copied whole. Standard output
// and standard error come back as bytes, or, for a download, as one Blob
// made in pieces as the output grows.
'use strict';

// Output gathered in blocks of this size, so that a big listing is a few
// large pieces rather than many small ones.
const BlockSize = 1 << 20;
// Output bound for a Blob is handed over this many bytes at a time: the
// worker holds at most this much of it.
const BlobBatch = 8 << 20;
// Each synchronous read of a File is a round trip to the browser: the core's
// reads are served from pieces of this size read ahead, and the small files
// of a run are read whole before it starts, all at once.
const ReadAhead = 8 << 20;
const ReadWholeUpTo = 1 << 20;
const ReadWholeBudget = 32 << 20; // for all the small files held

// What the page's first drawing of a listing needs, gathered as the
// listing is written: the number of messages, the makers met (each with
// the maker of its first message), the first `head` message lines and the
// file's object without its messages. The page need not read it through.
class ListingIndex {
    constructor(head) {
        this.total = 0;
        this.makers = new Map();
        this.head = [];
        this.reader = new ListingReader((line) => {
            this.total++;
            const id = MessageLine.makerId(line);
            if (id !== null && !this.makers.has(id))
                this.makers.set(id, MessageLine.parse(line).maker);
            if (this.head.length < head)
                this.head.push(MessageLine.text(line));
        });
    }
    take(bytes) {
        this.reader.take(bytes);
    }
    result() {
        return {total: this.total, makers: [...this.makers.values()], head: this.head, file: this.reader.file()};
    }
}

class Collector {
    // mode: 'count' only counts the bytes; 'blocks' keeps them as blocks;
    // 'blob' turns them into a Blob batch by batch; 'listing' does as 'blob'
    // and gathers a ListingIndex of what it holds.
    constructor(mode, head = 0) {
        this.index = mode === 'listing' ? new ListingIndex(head) : null;
        this.mode = mode === 'listing' ? 'blob' : mode;
        this.blocks = [];
        this.blocksSize = 0;
        this.parts = [];
        this.block = null;
        this.used = 0;
        this.count = 0;
    }
    take(bytes) {
        this.count += bytes.length;
        if (this.mode === 'count')
            return;
        let from = 0;
        while (from < bytes.length) {
            if (!this.block || this.used === this.block.length) {
                this.finishBlock();
                // Output for a Blob in blocks of a whole batch: each part of
                // the Blob is one block, which makes it quicker to read.
                this.block = new Uint8Array(this.mode === 'blob' ? BlobBatch : BlockSize);
                this.used = 0;
            }
            const n = Math.min(bytes.length - from, this.block.length - this.used);
            this.block.set(bytes.subarray(from, from + n), this.used);
            this.used += n;
            from += n;
        }
    }
    finishBlock() {
        if (this.block && this.used > 0) {
            // A block at a time: the core hands over its output in many small writes.
            if (this.index)
                this.index.take(this.block.subarray(0, this.used));
            this.blocks.push(this.used === this.block.length ? this.block : this.block.slice(0, this.used));
            this.blocksSize += this.used;
        }
        this.block = null;
        this.used = 0;
        if (this.mode === 'blob' && this.blocksSize >= BlobBatch)
            this.toBlob();
    }
    toBlob() {
        this.parts.push(new Blob(this.blocks));
        this.blocks = [];
        this.blocksSize = 0;
    }
    // The blocks, or one Blob in an array: either goes into new Blob(...).
    result(type) {
        this.finishBlock();
        if (this.mode !== 'blob')
            return this.blocks;
        this.toBlob();
        return [new Blob(this.parts, {type})];
    }
}

let out = null;
let err = null;
const progress = {done: 0, total: 0, sent: 0};
let mounts = 0;
// The archive of the files --extract has finished, written as they come.
let archive = null;
let extractTarget = null;

function sendProgress(force) {
    const now = Date.now();
    if (!force && now - progress.sent < 100)
        return;
    progress.sent = now;
    postMessage({kind: 'progress', done: progress.done, total: progress.total});
}

// The nodes holding a piece read ahead, oldest first: two at most, so that
// a comparison of two big files keeps one piece of each.
const withPiece = [];

function readAt(node, position, length) {
    if (node.whole)
        return node.whole.subarray(position, position + length);
    let piece = node.piece;
    if (!piece || position < piece.at || position + length > piece.at + piece.bytes.length) {
        const end = Math.min(node.size, position + Math.max(length, ReadAhead));
        const reader = new FileReaderSync();
        piece = {at: position, bytes: new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(position, end)))};
        if (!node.piece) {
            withPiece.push(node);
            if (withPiece.length > 2)
                withPiece.shift().piece = null;
        }
        node.piece = piece;
    }
    return piece.bytes.subarray(position - piece.at, position - piece.at + length);
}

const started = createPennovarCore({thisProgram: 'pennovar-report'}).then((core) => {
    const FS = core.FS;
    // Standard output and standard error as devices that hand over whole writes.
    const device = (sink) => ({
        open() {},
        close() {},
        read() {
            return 0;
        },
        write(stream, buffer, offset, length) {
            sink().take(buffer.subarray(offset, offset + length));
            return length;
        },
    });
    const outDevice = FS.makedev(64, 0);
    const errDevice = FS.makedev(64, 1);
    FS.registerDevice(outDevice, device(() => out));
    FS.registerDevice(errDevice, device(() => err));
    FS.mkdev('/dev/pennovar-out', outDevice);
    FS.mkdev('/dev/pennovar-err', errDevice);
    // The lowest free descriptor is taken: 1, then 2.
    FS.close(FS.getStream(1));
    FS.open('/dev/pennovar-out', 'w');
    FS.close(FS.getStream(2));
    FS.open('/dev/pennovar-err', 'w');

    // The user's files, read through readAt. Progress: how far into each
    // file the core has read, over all files.
    FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
        const node = stream.node;
        if (position >= node.size)
            return 0;
        const bytes = readAt(node, position, Math.min(length, node.size - position));
        buffer.set(bytes, offset);
        const reached = position + bytes.length;
        if (reached > (node.reached || 0)) {
            progress.done += reached - (node.reached || 0);
            node.reached = reached;
            sendProgress(false);
        }
        return bytes.length;
    };

    // A message --extract has moved to its name goes into the archive and
    // out of the file system at once: one message is held at a time. They
    // come in the order of their numbers, which is the order of their names.
    const rename = FS.rename;
    FS.rename = (from, to) => {
        rename(from, to);
        if (archive && to.startsWith(extractTarget + '/')) {
            // The runtime's umask (777) leaves new files unreadable to itself.
            FS.chmod(to, 0o644);
            archive.zip.add(to.slice(extractTarget.length + 1), FS.readFile(to));
            FS.unlink(to);
        }
    };
    return core;
});

// The small files read so far, up to a budget, by the number the page gives
// each File it holds: the files of a folder are read once when they are
// chosen, and each later run on them (a download, the listing of one) finds
// them here. A File stands for its bytes as they were when it was chosen.
const smallFiles = new Map();
let smallFilesSize = 0;
const keyOf = (f) => f.id;

// The small files of a run, whole: those not yet held are read as one Blob,
// one read for all of them rather than one or more for each.
async function readSmallFiles(files) {
    const small = files.filter((f) => f.file.size <= ReadWholeUpTo);
    const missing = small.filter((f) => !smallFiles.has(keyOf(f)));
    const missingSize = missing.reduce((sum, f) => sum + f.file.size, 0);
    if (missing.length > 0 && missingSize <= ReadWholeBudget) {
        if (smallFilesSize + missingSize > ReadWholeBudget) {
            smallFiles.clear();
            smallFilesSize = 0;
        }
        let all;
        try {
            all = await new Blob(missing.map((f) => f.file)).arrayBuffer();
        } catch (e) {
            // One of them cannot be read now: the core reads each, and says which.
            return new Map();
        }
        let at = 0;
        for (const f of missing) {
            smallFiles.set(keyOf(f), new Uint8Array(all, at, f.file.size));
            at += f.file.size;
        }
        smallFilesSize += missingSize;
    }
    const whole = new Map();
    for (const f of small) {
        const bytes = smallFiles.get(keyOf(f));
        if (bytes)
            whole.set(f.path, bytes);
    }
    return whole;
}

// The request's files mounted under their paths in a new folder, the
// small ones read whole; returns the folder, to be given to unmount.
async function mount(core, request) {
    const FS = core.FS;
    const whole = await readSmallFiles(request.files);
    const folder = '/input-' + ++mounts;
    FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, {blobs: request.files.map((f) => ({name: f.path, data: f.file}))},
             folder);
    for (const [path, bytes] of whole)
        FS.lookupPath(folder + '/' + path).node.whole = bytes;
    progress.done = 0;
    progress.total = request.files.reduce((sum, f) => sum + f.file.size, 0);
    return folder;
}

function unmount(core, folder) {
    core.FS.unmount(folder);
    core.FS.rmdir(folder);
    withPiece.length = 0;
}

// One run of the tool: args as on its command line, files mounted under
// their paths in the folder it runs in.
async function run(core, request) {
    const FS = core.FS;
    const folder = await mount(core, request);
    // --extract writes into this folder in memory; its files become the zip.
    const target = request.zip ? '/extracted-' + mounts : null;
    if (target)
        FS.mkdir(target);
    const memoryBefore = core.HEAP8.length;
    out = new Collector(request.output || 'blocks', request.head);
    err = new Collector('blocks');
    archive = null;
    if (target) {
        const bytes = new Collector('blob');
        archive = {bytes, zip: new ZipStream((piece) => bytes.take(piece))};
    }
    extractTarget = target;
    let status;
    FS.chdir(folder);
    try {
        status = core.callMain(request.args.map((a) => (a === '@TARGET@' ? target : a)));
    } finally {
        FS.chdir('/');
        unmount(core, folder);
    }
    sendProgress(true);
    const memoryAfter = core.HEAP8.length;
    let zip = null;
    if (target) {
        for (const name of FS.readdir(target).filter((n) => n !== '.' && n !== '..'))
            FS.unlink(target + '/' + name);
        FS.rmdir(target);
        archive.zip.finish();
        zip = archive.bytes.result('application/zip')[0];
        archive = null;
    }
    finish(request, status, zip, memoryBefore, memoryAfter);
}

// A question on the messages of the request's one file, answered by the
// core's own calls: 'messageBytes' (number, limit): the message's bytes as
// the catalogue joins them, with its header size and check-sum place;
// 'firstBytes' (numbers, ascending): nine bytes a message, the count shown
// and eight bytes.
async function ask(core, request) {
    const folder = await mount(core, request);
    const path = folder + '/' + request.files[0].path;
    let found;
    try {
        if (request.call === 'messageBytes') {
            found = core.ccall('pennovar_message_bytes', 'number', ['string', 'number', 'number'],
                               [path, request.number, request.limit]);
        } else {
            const numbers = Uint32Array.from(request.numbers);
            const at = core._malloc(Math.max(numbers.byteLength, 4));
            try {
                core.HEAPU32.set(numbers, at >> 2);
                found = core.ccall('pennovar_first_bytes', 'number', ['string', 'number', 'number'],
                                   [path, at, numbers.length]);
            } finally {
                core._free(at);
            }
        }
    } finally {
        unmount(core, folder);
    }
    const at = core._pennovar_answer_bytes();
    const bytes = core.HEAPU8.slice(at, at + core._pennovar_answer_size());
    postMessage({kind: 'done', id: request.id, found: Boolean(found), bytes,
                 complete: Boolean(core._pennovar_answer_complete()),
                 header: core._pennovar_answer_header(), checksumAt: core._pennovar_answer_checksum_at(),
                 error: core.UTF8ToString(core._pennovar_answer_error())},
                [bytes.buffer]);
}

function finish(request, status, zip, memoryBefore, memoryAfter) {
    const stdout = out.result(request.type);
    const stderr = err.result();
    const reply = {kind: 'done', id: request.id, status, stdout, stderr, stdoutSize: out.count, zip,
                   index: out.index?.result() ?? null, memoryGrowth: memoryAfter - memoryBefore};
    out = err = null;
    const buffers = stdout.concat(stderr).filter((b) => b instanceof Uint8Array).map((b) => b.buffer);
    postMessage(reply, buffers);
}

let queue = started.then(() => postMessage({kind: 'ready'}),
                         (e) => postMessage({kind: 'failed', message: String(e)}));

onmessage = (event) => {
    const request = event.data;
    queue = queue.then(() => started).then((core) => (request.call ? ask(core, request) : run(core, request))).catch((e) => {
        // The core stopped (an abort): the page starts a new worker.
        postMessage({kind: 'failed', id: request.id, message: String(e && e.message || e)});
    });
};
