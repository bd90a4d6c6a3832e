// SPDX-License-Identifier: MIT
// The lines of a JSON listing, shared by the page and its worker.
// pennovar-report --list --json writes each message on a line of its own.
'use strict';

// A message's line of the listing, as its place in a piece of text
// ({text, from, to}): a listing can have millions, and a string made for
// each costs more than the rest of the reading. The filters and the counts
// look at three of its values, found by their keys, which stand once in a
// line and before any text the line holds; only the lines drawn are parsed.
const MessageLine = {
    of: (text) => ({text, from: 0, to: text.length}),
    text: (line) => line.text.slice(line.from, line.to),
    value(line, key) {
        const at = line.text.indexOf(key, line.from);
        if (at < 0 || at >= line.to)
            return null;
        const from = at + key.length;
        return line.text.slice(from, line.text.indexOf('"', from));
    },
    makerId: (line) => MessageLine.value(line, '"maker": {"id": "'),
    status: (line) => MessageLine.value(line, '"status": "'),
    verdict: (line) => MessageLine.value(line, '"verdict": "'),
    parse(line) {
        const end = line.text[line.to - 1] === ',' ? line.to - 1 : line.to;
        return JSON.parse(line.text.slice(line.from, end));
    },
};

// Follows a listing given as text in pieces of any size: visit(line, number)
// for each message, in order, with its MessageLine, good only during the
// call; file() is the file's object without its messages, once the whole
// listing has come.
class ListingReader {
    constructor(visit) {
        this.visit = visit;
        this.utf8 = new TextDecoder('utf-8');
        this.partial = '';
        this.state = 'start';
        this.number = 0;
        this.rest = '';
        this.cursor = {text: '', from: 0, to: 0};
    }
    // bytes: a Uint8Array or an ArrayBuffer.
    take(bytes) {
        this.walk(this.utf8.decode(bytes, {stream: true}));
    }
    // The line begun in the piece before is completed on its own: the
    // piece itself is walked as it is, never joined to another string,
    // which would make each search of it slow.
    walk(piece) {
        let from = piece.indexOf('\n');
        if (from < 0) {
            this.partial += piece;
            return;
        }
        const first = this.partial + piece.slice(0, from);
        this.line(first, 0, first.length);
        for (let to; (to = piece.indexOf('\n', ++from)) >= 0; from = to)
            this.line(piece, from, to);
        this.partial = piece.slice(from);
    }
    line(text, from, to) {
        if (this.state === 'messages') {
            if (text.startsWith('  {', from) && from + 3 <= to) {
                const cursor = this.cursor;
                cursor.text = text;
                cursor.from = from;
                cursor.to = to;
                this.visit(cursor, this.number++);
                return;
            }
            this.state = 'rest';
        }
        const line = text.slice(from, to);
        if (this.state === 'start' && line.startsWith('{'))
            this.state = line.endsWith('"messages": [') ? 'messages' : 'rest';
        if (this.state !== 'start')
            this.rest += line + '\n';
    }
    file() {
        this.walk(this.utf8.decode());
        if (this.partial)
            this.line(this.partial, 0, this.partial.length);
        this.partial = '';
        const end = this.rest.lastIndexOf('}');
        return end < 0 ? {messages: [], embedded: []} : JSON.parse(this.rest.slice(0, end + 1));
    }
}
