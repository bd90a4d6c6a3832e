// SPDX-License-Identifier: MIT
// The lines of a JSON listing, shared by the page and its worker.
// pennovar-report --list --json writes each message on a line of its own.
'use strict';

// A message's line of the listing. The filters and the counts look at three
// of its values, found by their keys, which stand once in a line and before
// any text the line holds; only the lines drawn are parsed whole: a listing
// can have millions.
const MessageLine = {
    value(line, key) {
        const at = line.indexOf(key);
        if (at < 0)
            return null;
        const from = at + key.length;
        return line.slice(from, line.indexOf('"', from));
    },
    makerId: (line) => MessageLine.value(line, '"maker": {"id": "'),
    status: (line) => MessageLine.value(line, '"status": "'),
    verdict: (line) => MessageLine.value(line, '"verdict": "'),
    parse: (line) => JSON.parse(line.endsWith(',') ? line.slice(0, -1) : line),
};

// Follows a listing given as text in pieces of any size: visit(line, number)
// for each message, in order, with its line as written; file() is the
// file's object without its messages, once the whole listing has come.
class ListingReader {
    constructor(visit) {
        this.visit = visit;
        this.utf8 = new TextDecoder('utf-8');
        this.partial = '';
        this.state = 'start';
        this.number = 0;
        this.rest = '';
    }
    // bytes: a Uint8Array or an ArrayBuffer.
    take(bytes) {
        this.lines(this.utf8.decode(bytes, {stream: true}));
    }
    lines(text) {
        const lines = (this.partial + text).split('\n');
        this.partial = lines.pop();
        for (const line of lines)
            this.line(line);
    }
    line(line) {
        if (this.state === 'messages') {
            if (line.startsWith('  {')) {
                this.visit(line, this.number++);
                return;
            }
            this.state = 'rest';
        }
        if (this.state === 'start' && line.startsWith('{'))
            this.state = line.endsWith('"messages": [') ? 'messages' : 'rest';
        if (this.state !== 'start')
            this.rest += line + '\n';
    }
    file() {
        this.lines(this.utf8.decode());
        if (this.partial)
            this.line(this.partial);
        this.partial = '';
        const end = this.rest.lastIndexOf('}');
        return end < 0 ? {messages: [], embedded: []} : JSON.parse(this.rest.slice(0, end + 1));
    }
}
