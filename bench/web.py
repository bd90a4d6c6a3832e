#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page against the native tool, in the same run on the same machine:
- the listing (--list --json) of a 256 MiB file of exclusives, counted in
  the page's worker and never kept, timed from the call to the result with
  the file already chosen, and the growth of the WebAssembly memory;
- --starts of the same file: every byte read, little work, so mostly the
  cost of reading a file in the page;
- the message table of the same file, through "List the messages": the
  time until the worker's listing is made, until the first 5,000 rows are
  drawn with the counts, and a redraw under a filter (the listing read
  through), measured once;
- the folder check (--summary --tsv) of 1,000 small files, once the page has
  read them (as it does when they are chosen), and as new File objects that
  it has not read.
Native runs write to /dev/null, once per kernel variant the processor has.

    bench/web.py PAGE.html BUILD_DIR [ROUNDS]
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

from chromium_bench import best_native, processor, start_chromium, variants

page = pathlib.Path(sys.argv[1]).resolve()
build = pathlib.Path(sys.argv[2]).resolve()
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
tool = build / 'cli' / 'pennovar-report'


def native(args, cwd, kernels):
    return best_native(tool, args, kernels, rounds, cwd)


def page_best(driver, script):
    best = None
    for _ in range(rounds):
        r = driver.execute_async_script(
            'const done = arguments[arguments.length - 1]; const t = performance.now();'
            '(async () => {' + script + '})().then(x => done([performance.now() - t, x]), e => done([0, String(e)]));')
        took = r[0] / 1000
        best = (took, r[1]) if best is None or took < best[0] else best
    return best


def wait_until_idle(driver):
    """The page starts its own work when files are chosen: wait for its end,
    so that a timed call does not queue behind it."""
    time.sleep(1)
    while not driver.find_element(By.ID, 'cancel').get_property('disabled'):
        time.sleep(0.2)


def wait_for(driver, condition):
    while not condition():
        time.sleep(0.05)
    return time.perf_counter()


def message_table(driver):
    """The big file's message table, the file already chosen: seconds until
    the listing is made, until the first drawing, and for a filtered redraw."""
    count = driver.find_element(By.ID, 'message-count')
    cancel = driver.find_element(By.ID, 'cancel')
    start = time.perf_counter()
    driver.execute_script('document.getElementById("list-large").click();')
    wait_for(driver, lambda: not cancel.get_property('disabled'))
    made = wait_for(driver, lambda: cancel.get_property('disabled'))
    drawn = wait_for(driver, lambda: count.text.startswith('showing '))
    start_filter = time.perf_counter()
    driver.execute_script('const s = document.getElementById("filter-status");'
                          's.value = "interrupted"; s.dispatchEvent(new Event("change"));')
    filtered = wait_for(driver, lambda: not count.text.startswith('showing '))
    return made - start, drawn - start, filtered - start_filter


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix='pennovar-web-bench-'))
    big = work / 'exclusives.syx'
    subprocess.run([str(build / 'bench' / 'make_exclusives'), str(big), str(256 << 20)], check=True)
    tree = work / 'tree'
    subprocess.run([str(build / 'bench' / 'make_tree'), str(tree), '1000', '200', '4000'], check=True)
    files = sorted(str(p.relative_to(work)) for p in tree.rglob('*') if p.is_file())

    driver = start_chromium()
    try:
        driver.get(page.as_uri())
        driver.execute_async_script('window.pennovar.ready.then(arguments[0]);')
        driver.find_element(By.ID, 'files').send_keys(str(big))
        wait_until_idle(driver)
        listed, result = page_best(driver, 'return await window.pennovar.listSize(document.getElementById("files").files[0]);')
        # Every byte read, little work and little output: the cost of reading
        # the file in the page.
        counted, _ = page_best(driver, 'return (await window.pennovar.report(document.getElementById("files").files[0], ["--starts"])).status;')
        table = message_table(driver)
        driver.find_element(By.ID, 'folder').send_keys(str(tree))
        wait_until_idle(driver)
        checked, rows = page_best(driver, 'const f = Array.from(document.getElementById("folder").files);'
                               'f.sort((a, b) => a.webkitRelativePath < b.webkitRelativePath ? -1 : 1);'
                               'const r = await window.pennovar.summary(f, "tsv");'
                               'return [f.length, r.stdout.split("\\n").length - 2, r.status];')
        # The same files as new File objects, which the worker has not read.
        cold, _ = page_best(driver, 'const f = Array.from(document.getElementById("folder").files,'
                            ' (x) => new File([x], x.webkitRelativePath.replaceAll("/", "-")));'
                            'f.sort((a, b) => a.name < b.name ? -1 : 1);'
                            'const r = await window.pennovar.summary(f, "tsv"); return r.status;')
    finally:
        driver.quit()

    print(f'processor: {processor()}')
    print(f'load average: {open("/proc/loadavg").read().split()[0]}')
    print(f'page: --list --json 256 MiB {listed:.2f} s ({result["bytes"]} bytes, '
          f'memory grew {result["memoryGrowth"] / 2**20:.1f} MiB); --starts {counted:.2f} s; '
          f'--summary --tsv {checked:.2f} s (files, rows, status: {rows}), {cold:.2f} s with files not read before')
    print(f'page: message table of 256 MiB: listing made {table[0]:.1f} s, first drawing {table[1]:.1f} s '
          f'after the click, a filtered redraw {table[2]:.1f} s')
    for kernels in variants():
        listing = native(['--list', '--json', str(big)], work, kernels)
        starts = native(['--starts', str(big)], work, kernels)
        summary = native(['--summary', '--tsv', *files], work, kernels)
        print(f'native {kernels:7}: --list --json {listing:.2f} s (page {listed / listing:.1f}x); '
              f'--starts {starts:.2f} s (page {counted / starts:.1f}x); '
              f'--summary {summary:.2f} s (page {checked / summary:.1f}x, {cold / summary:.1f}x)')
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
