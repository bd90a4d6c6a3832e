#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts the page together: page.html with its style, its script, and the
worker's script (the zip writer, the core's script with the WebAssembly
inside, then worker.js) as a
text block that the page turns into a blob: worker. One file, no other asset."""
import argparse
import pathlib
import re
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--core', required=True)
    parser.add_argument('--zip', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--shared', required=True, help='script both the page and the worker run first')
    parser.add_argument('--out', required=True)
    parser.add_argument('html')
    parser.add_argument('css')
    parser.add_argument('js')
    parser.add_argument('worker')
    args = parser.parse_args()

    read = lambda p: pathlib.Path(p).read_text(encoding='utf-8')
    shared = read(args.shared)
    worker = read(args.zip) + '\n' + read(args.core) + '\n' + shared + '\n' + read(args.worker)
    parts = {'STYLE': read(args.css), 'SCRIPT': shared + '\n' + read(args.js), 'WORKER': worker,
             'VERSION': args.version}
    # Inside a script element these would end it early or change its parsing.
    for name in ('SCRIPT', 'WORKER'):
        if re.search(r'</script|<!--|<script', parts[name], re.IGNORECASE):
            sys.exit(f'assemble.py: the {name.lower()} holds a sequence a script element cannot')
    page = read(args.html)
    for name, text in parts.items():
        marker = '@' + name + '@'
        if page.count(marker) != 1:
            sys.exit(f'assemble.py: page.html must hold {marker} once')
        page = page.replace(marker, text)
    pathlib.Path(args.out).write_text(page, encoding='utf-8')


if __name__ == '__main__':
    main()
