#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How fast a page can get a user's files at all, against the native tool's
whole work on the same files, in the same run on the same machine.

A page of its own (not Pennovar's) reads, in a Web Worker and doing nothing
with the bytes:
- a 256 MiB file of exclusives (bench/make_exclusives), chosen through a file
  input, by every way a page has: FileReaderSync in pieces, arrayBuffer() of
  pieces one after another or all asked for at once, arrayBuffer() of the
  whole file, file.stream(), and fetch() of a blob: URL;
- 1,000 files of 200 to 4,000 bytes (bench/make_tree): one arrayBuffer()
  each, all asked for at once; FileReaderSync of each; one FileReaderSync of
  a Blob made of them all.
The best of ROUNDS runs of each counts. Then the native tool's
`--list --json` of the big file and `--summary --tsv` of the small ones
(output to /dev/null, best of ROUNDS, once per kernel variant), and what
reading alone costs in times the native tool's whole work.

    bench/web_reading.py BUILD_DIR [ROUNDS]
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from chromium_bench import best_native, processor, start_chromium, variants

build = pathlib.Path(sys.argv[1]).resolve()
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
tool = build / 'cli' / 'pennovar-report'

PAGE = """<!doctype html><meta charset="utf-8"><title>reading</title>
<input type="file" id="files" multiple>
<script>
const worker = new Worker(URL.createObjectURL(new Blob([`
onmessage = async (event) => {
  const {files, how, piece} = event.data;
  const file = files[0];
  const start = performance.now();
  let total = 0;
  if (how === 'sync') {
    const reader = new FileReaderSync();
    for (let at = 0; at < file.size; at += piece)
      total += reader.readAsArrayBuffer(file.slice(at, at + piece)).byteLength;
  } else if (how === 'serial') {
    for (let at = 0; at < file.size; at += piece)
      total += (await file.slice(at, at + piece).arrayBuffer()).byteLength;
  } else if (how === 'ahead') {
    const pending = [];
    for (let at = 0; at < file.size; at += piece)
      pending.push(file.slice(at, at + piece).arrayBuffer());
    for (const p of pending)
      total += (await p).byteLength;
  } else if (how === 'whole') {
    total = (await file.arrayBuffer()).byteLength;
  } else if (how === 'stream' || how === 'fetch') {
    const body = how === 'stream' ? file.stream() : (await fetch(URL.createObjectURL(file))).body;
    const reader = body.getReader();
    for (;;) {
      const {done, value} = await reader.read();
      if (done)
        break;
      total += value.byteLength;
    }
  } else if (how === 'each-async') {
    const pending = files.map((f) => f.arrayBuffer());
    for (const p of pending)
      total += (await p).byteLength;
  } else if (how === 'each-sync') {
    const reader = new FileReaderSync();
    for (const f of files)
      total += reader.readAsArrayBuffer(f).byteLength;
  } else if (how === 'one-blob') {
    total = new FileReaderSync().readAsArrayBuffer(new Blob(files)).byteLength;
  }
  postMessage([performance.now() - start, total]);
};`])));
window.readAll = (how, piece) => new Promise((resolve) => {
  worker.onmessage = (event) => resolve(event.data);
  worker.postMessage({files: [...document.getElementById('files').files], how, piece});
});
</script>
"""

MiB = 1 << 20
BIG_WAYS = [('sync', 8 * MiB), ('sync', 32 * MiB), ('sync', 64 * MiB), ('serial', 32 * MiB),
            ('ahead', 8 * MiB), ('ahead', 32 * MiB), ('whole', 0), ('stream', 0), ('fetch', 0)]
SMALL_WAYS = ['each-async', 'each-sync', 'one-blob']


def best_reading(driver, how, piece, size):
    best = None
    for _ in range(rounds):
        took, total = driver.execute_async_script(
            'window.readAll(arguments[0], arguments[1]).then(arguments[arguments.length - 1]);', how, piece)
        if total != size:
            sys.exit(f'{how}: read {total} bytes of {size}')
        best = took / 1000 if best is None else min(best, took / 1000)
    return best


def main():
    subprocess.run(['cmake', '--build', str(build), '--target', 'pennovar-report', 'make_exclusives',
                    'make_tree', '-j2'], stdout=subprocess.DEVNULL, check=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix='pennovar-web-reading-'))
    try:
        big = work / 'exclusives.syx'
        subprocess.run([str(build / 'bench' / 'make_exclusives'), str(big), str(256 * MiB)], check=True)
        tree = work / 'tree'
        subprocess.run([str(build / 'bench' / 'make_tree'), str(tree), '1000', '200', '4000'], check=True)
        small = sorted(str(p) for p in tree.rglob('*') if p.is_file())
        small_size = sum(os.path.getsize(p) for p in small)
        page = work / 'reading.html'
        page.write_text(PAGE)

        driver = start_chromium()
        try:
            driver.get(page.as_uri())
            chooser = driver.find_element(By.ID, 'files')
            chooser.send_keys(str(big))
            big_times = {(how, piece): best_reading(driver, how, piece, 256 * MiB) for how, piece in BIG_WAYS}
            chooser.clear()
            chooser.send_keys('\n'.join(small))
            small_times = {how: best_reading(driver, how, 0, small_size) for how in SMALL_WAYS}
            browser = driver.capabilities.get('browserVersion', '?')
        finally:
            driver.quit()

        print(f'processor: {processor()}; Chromium {browser} headless')
        print(f'load average: {open("/proc/loadavg").read().split()[0]}')
        print('reading 256 MiB in a worker, nothing done with the bytes:')
        for (how, piece), took in big_times.items():
            way = f'{how} {piece // MiB} MiB' if piece else how
            print(f'  {way:16} {took:.3f} s')
        print(f'reading 1,000 files ({small_size} bytes) in a worker:')
        for how, took in small_times.items():
            print(f'  {how:16} {took:.3f} s')
        fastest_big = min(big_times.values())
        fastest_small = min(small_times.values())
        for kernels in variants():
            listing = best_native(tool, ['--list', '--json', str(big)], kernels, rounds)
            summary = best_native(tool, ['--summary', '--tsv', *small], kernels, rounds)
            print(f'native {kernels:7}: --list --json {listing:.3f} s, fastest reading alone '
                  f'{fastest_big / listing:.1f}x it (target for the whole listing: 3x); '
                  f'--summary --tsv {summary:.3f} s, fastest reading alone {fastest_small / summary:.1f}x it '
                  f'(target for the whole folder check: 3x)')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
