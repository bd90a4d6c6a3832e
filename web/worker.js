// SPDX-License-Identifier: MIT
// The page's worker, placed after the zip library (JSZip) and the core's
// script (createPennovarCore). It
// runs pennovar-report's command line in the core, once per request, on the
// user's files mounted read-only: they are read in slices where they lie and
// never copied whole. Standard output and standard error come back as bytes.
'use strict';

// Output gathered in blocks of this size, so that a big listing is a few
// large pieces rather than many small ones.
const BlockSize = 1 << 20;

class Collector {
    constructor(keep) {
        this.keep = keep; // false: only count the bytes
        this.blocks = [];
        this.block = null;
        this.used = 0;
        this.count = 0;
    }
    take(bytes) {
        this.count += bytes.length;
        if (!this.keep)
            return;
        let from = 0;
        while (from < bytes.length) {
            if (!this.block || this.used === this.block.length) {
                this.finishBlock();
                this.block = new Uint8Array(BlockSize);
                this.used = 0;
            }
            const n = Math.min(bytes.length - from, this.block.length - this.used);
            this.block.set(bytes.subarray(from, from + n), this.used);
            this.used += n;
            from += n;
        }
    }
    finishBlock() {
        if (this.block && this.used > 0)
            this.blocks.push(this.block.slice(0, this.used));
        this.block = null;
        this.used = 0;
    }
    result() {
        this.finishBlock();
        return this.blocks;
    }
}

let out = null;
let err = null;
const progress = {done: 0, total: 0, sent: 0};
let mounts = 0;

function sendProgress(force) {
    const now = Date.now();
    if (!force && now - progress.sent < 100)
        return;
    progress.sent = now;
    postMessage({kind: 'progress', done: progress.done, total: progress.total});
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

    // Progress: the bytes read from the user's files.
    const workerfs = FS.filesystems.WORKERFS;
    const read = workerfs.stream_ops.read;
    workerfs.stream_ops.read = function (...args) {
        const n = read.apply(this, args);
        progress.done += n;
        sendProgress(false);
        return n;
    };
    return core;
});

// One run of the tool: args as on its command line, files mounted under
// their paths in the folder it runs in.
function run(core, request) {
    const FS = core.FS;
    const folder = '/input-' + ++mounts;
    // --extract writes into this folder in memory; its files become the zip.
    const target = request.zip ? '/extracted-' + mounts : null;
    if (target)
        FS.mkdir(target);
    FS.mkdir(folder);
    FS.mount(FS.filesystems.WORKERFS, {blobs: request.files.map((f) => ({name: f.path, data: f.file}))},
             folder);
    progress.done = 0;
    progress.total = request.files.reduce((sum, f) => sum + f.file.size, 0);
    const memoryBefore = core.HEAP8.length;
    out = new Collector(request.keepOutput !== false);
    err = new Collector(true);
    let status;
    FS.chdir(folder);
    try {
        status = core.callMain(request.args.map((a) => (a === '@TARGET@' ? target : a)));
    } finally {
        FS.chdir('/');
        FS.unmount(folder);
        FS.rmdir(folder);
    }
    sendProgress(true);
    if (target) {
        // The messages in name order, each read once into the archive and
        // removed from memory.
        const zip = new JSZip();
        for (const name of FS.readdir(target).filter((n) => n !== '.' && n !== '..').sort()) {
            // The runtime's umask (777) leaves new files unreadable to itself.
            FS.chmod(target + '/' + name, 0o644);
            zip.file(name, FS.readFile(target + '/' + name), {binary: true, createFolders: false});
            FS.unlink(target + '/' + name);
        }
        FS.rmdir(target);
        return zip.generateAsync({type: 'blob', compression: 'STORE', mimeType: 'application/zip'})
            .then((blob) => finish(request, status, blob, memoryBefore, core.HEAP8.length),
                  (e) => postMessage({kind: 'failed', id: request.id, message: String(e)}));
    }
    finish(request, status, null, memoryBefore, core.HEAP8.length);
}

function finish(request, status, zip, memoryBefore, memoryAfter) {
    const stdout = out.result();
    const stderr = err.result();
    const reply = {kind: 'done', id: request.id, status, stdout, stderr, stdoutSize: out.count, zip,
                   memoryGrowth: memoryAfter - memoryBefore};
    out = err = null;
    postMessage(reply, stdout.concat(stderr).map((b) => b.buffer));
}

let queue = started.then(() => postMessage({kind: 'ready'}),
                         (e) => postMessage({kind: 'failed', message: String(e)}));

onmessage = (event) => {
    const request = event.data;
    queue = queue.then(() => started).then((core) => {
        try {
            return run(core, request);
        } catch (e) {
            // The core stopped (an abort): the page starts a new worker.
            postMessage({kind: 'failed', id: request.id, message: String(e && e.message || e)});
        }
    });
};
