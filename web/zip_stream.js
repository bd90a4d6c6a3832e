// SPDX-License-Identifier: MIT
// An archive written as its entries come, through the zip library's own
// workers (Debian's node-jszip): each entry is stored as it is and handed on
// whole once the next one begins, so that one entry, not the archive, is held
// at a time. The library's generate() wants every entry before it starts;
// its workers take them one by one.
'use strict';
const ZipFileWorker = require('jszip/lib/generate/ZipFileWorker');
const GenericWorker = require('jszip/lib/stream/GenericWorker');
const CompressedObject = require('jszip/lib/compressedObject');
const compressions = require('jszip/lib/compressions');
const utf8 = require('jszip/lib/utf8');
const utils = require('jszip/lib/utils');

class ZipStream {
    // write(Uint8Array) takes each piece of the archive, in order, as it is made.
    constructor(write) {
        // Not streamed: each entry's sizes and CRC stand in its local header,
        // as generate() writes them.
        this.zip = new ZipFileWorker(false, '', 'DOS', utf8.utf8encode);
        this.zip.on('data', (chunk) => write(utils.transformTo('uint8array', chunk.data)));
        this.zip.on('error', (e) => {
            this.failure = e;
        });
        this.open = null;
        this.failure = null;
    }

    add(name, bytes) {
        const source = new GenericWorker('entry');
        CompressedObject.createWorkerFrom(source, compressions.STORE, {})
            .withStreamInfo('file', {name, dir: false, date: new Date(), comment: '',
                                     unixPermissions: null, dosPermissions: null})
            .pipe(this.zip);
        // The archive ends when the last entry it holds does: the one before
        // is ended only now that another follows.
        this.next();
        this.open = source;
        source.push({data: bytes, meta: {percent: 0}});
        this.check();
    }

    // The last entry and the central directory.
    finish() {
        this.next();
        this.open = null;
        this.check();
    }

    next() {
        if (this.open)
            this.open.end();
        else
            this.zip.resume();
    }

    check() {
        if (this.failure)
            throw this.failure;
    }
}

module.exports = ZipStream;
