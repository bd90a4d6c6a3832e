#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page in headless Chromium, opened from disk: every result of its
script interface and every download, compared byte for byte with
pennovar-report on the same files; the page's requests; a walk with the
keyboard alone.

    web_page_test.py PAGE.html PENNOVAR-REPORT
"""
import io
import json
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import Select

PAGE, TOOL = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
failures = []
checked = 0


def check(condition, what):
    global checked
    checked += 1
    if not condition:
        failures.append(what)
        print('FAIL:', what, file=sys.stderr)


def yamaha_bulk(data):
    count = len(data)
    total = sum(data) & 0x7F
    return bytes([0xF0, 0x43, 0x00, 0x00, count >> 7, count & 0x7F, *data, (-total) & 0x7F, 0xF7])


def smf(track):
    header = b'MThd' + (6).to_bytes(4, 'big') + bytes([0, 0, 0, 1, 0, 96])
    return header + b'MTrk' + len(track).to_bytes(4, 'big') + track


# Made-up files: each shows something the listing or the reports tell apart.
CAPTURE = b''.join([
    yamaha_bulk(bytes(range(0, 100))),
    bytes([0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0xF8, 0x00, 0x28, 0x06, 0x51, 0xF7]),
    bytes([0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]),
    bytes([0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20, 0x00, 0x3B, 0xF7]),
    bytes([0xF0, 0x00, 0x7F, 0x7E, 0x01, 0x90, 0x3C]),
    bytes([0xF0, 0x43, 0x10, 0x4C, 0x00]),
])
SONG = smf(bytes([0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x60, 0x90, 0x3C, 0x40, 0x60, 0x3C,
                  0x00, 0x00, 0xFF, 0x2F, 0x00]))
# A sysex event sent in packets: the first (F0, length, no F7) and its
# continuation (F7, length) 16 ticks later, then a whole one after a note,
# with running status.
SPLIT_SONG = smf(bytes([0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C, 0x10, 0xF7, 0x05, 0x00, 0x00, 0x7E, 0x00, 0xF7,
                        0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                        0x00, 0xFF, 0x2F, 0x00]))


def style(name, notes, casm):
    """A style as an Electone keeps it: a MIDI file of one track with its
    name, tempo, time signature, markers and an XG parameter change."""
    def text(kind, t):
        return bytes([0x00, 0xFF, kind, len(t)]) + t.encode()
    events = b''.join([
        bytes([0x00, 0xFF, 0x03, 0x10]) + name.encode().ljust(16, b'\0'),
        bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]),
        bytes([0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08]),
        text(0x06, 'SFF1'), text(0x06, 'Main A'),
        bytes([0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7]),
        bytes([0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00]) if notes else b'',
        bytes([0x00, 0xFF, 0x2F, 0x00]),
    ])
    header = b'MThd' + (6).to_bytes(4, 'big') + bytes([0, 0, 0, 1, 0x07, 0x80])
    tail = b'CASM' + (4).to_bytes(4, 'big') + b'\0\1\2\3' if casm else b''
    return header + b'MTrk' + len(events).to_bytes(4, 'big') + events + tail


# An Electone registration: an ELS block of three styles, the last with no
# sysex event, then a message after the block.
GM_ON = bytes([0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])
EMPTY_SLOT = style('User 3', False, False).replace(bytes([0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7]), b'')
EMPTY_SLOT = EMPTY_SLOT[:18] + (len(EMPTY_SLOT) - 22).to_bytes(4, 'big') + EMPTY_SLOT[22:]
REGISTRATION = b''.join([bytes([0xF0, 0x43, 0x70, 0x78, 0x00, 0x01, 0x85]), style('User 1', True, True), b'\0',
                         style('User 2', False, False), b'\0\0', EMPTY_SLOT, bytes([0x90, 0xF7]), GM_ON])
rng = random.Random(22)
# Larger than the core's read buffer, with exclusives longer than a dump shows.
BIG = b''.join(bytes([0xF0, 0x43, 0x10, 0x72]) + bytes(rng.randrange(0x80) for _ in range(rng.randrange(100, 900))) + b'\xF7'
               for _ in range(400))


def spread():
    """Nine MiB, mostly zero bytes, with exclusives across the places where
    the worker's reads of a large file end (every 8 MiB) and the core's
    (every 256 KiB)."""
    data = bytearray(9 << 20)
    for at in (0, (256 << 10) - 40, (8 << 20) - 150, (8 << 20) + 4000, (9 << 20) - 60):
        message = yamaha_bulk(bytes(rng.randrange(0x80) for _ in range(200)))
        data[at:at + len(message)] = message
    return bytes(data)


FIXTURES = {
    'capture.syx': CAPTURE,
    'song.mid': SONG,
    'empty.syx': b'',
    'no exclusive.bin': bytes(range(0x20, 0x70)),
    'Régistration 1.EVT': yamaha_bulk(bytes(rng.randrange(0x80) for _ in range(300))),
    'big.syx': BIG,
    'spread.syx': spread(),
    'REG_001.B00': REGISTRATION,
    'split.mid': SPLIT_SONG,
}
FOLDER = {
    'backup/REG01.EVT': yamaha_bulk(bytes(range(16))),
    'backup/sub/cut.syx': CAPTURE[:-3],
    'backup/sub/z.syx': SONG,
}
REPORTS = [['--analyse'], ['--starts', '--ends'], ['--exclusives'], ['--analyse', '--biggest'],
           ['--first'], ['--lead-in'], ['--biggest'], ['--list'], ['--list', '--hex'], ['--bogus']]


def tool(args, cwd):
    run = subprocess.run([str(TOOL), *args], cwd=cwd, capture_output=True)
    return {'stdout': run.stdout, 'stderr': run.stderr, 'status': run.returncode}


def same(page, native, what):
    got = {'stdout': page['stdout'].encode(), 'stderr': page['stderr'].encode(), 'status': page['status']}
    check(got == native, f'{what}: page {got!r:.300} against tool {native!r:.300}')


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix='pennovar-web-'))
    files = work / 'files'
    files.mkdir()
    for name, data in FIXTURES.items():
        (files / name).write_bytes(data)
    for name, data in FOLDER.items():
        (work / name).parent.mkdir(parents=True, exist_ok=True)
        (work / name).write_bytes(data)
    downloads = work / 'downloads'
    downloads.mkdir()

    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-default-apps', '--disable-sync', '--window-size=1400,1000'):
        options.add_argument(arg)
    options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
    options.add_experimental_option('prefs', {'download.default_directory': str(downloads),
                                              'download.prompt_for_download': False})
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_script_timeout(120)
    try:
        run_checks(driver, work, files, downloads)
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f'{len(failures)} check(s) failed', file=sys.stderr)
        sys.exit(1)
    print(f'web page: {checked} checks passed')


def call(driver, script, *args):
    """Runs an async script whose body awaits and returns a value."""
    return driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        '(async (...a) => {' + script + '})(...Array.from(arguments).slice(0, -1))'
        '.then(done, (e) => done({thrown: String(e)}));', *args)


def run_checks(driver, work, files, downloads):
    driver.get(PAGE.as_uri())
    call(driver, 'await window.pennovar.ready; return true;')

    # The real file input, in the order the names are given.
    names = sorted(FIXTURES)
    driver.find_element(By.ID, 'files').send_keys('\n'.join(str(files / n) for n in names))
    for index, name in enumerate(call(driver, 'return Array.from(document.getElementById("files").files, f => f.name);')):
        check(name == names[index], f'file input order: {name}')

    for index, name in enumerate(names):
        page = call(driver, 'const f = document.getElementById("files").files[a[0]];'
                    'return await window.pennovar.list(f);', index)
        same(page, tool(['--list', '--json', name], files), f'list {name}')
        for actions in REPORTS:
            page = call(driver, 'const f = document.getElementById("files").files[a[0]];'
                        'return await window.pennovar.report(f, a[1]);', index, actions)
            same(page, tool([*actions, name], files), f'report {actions} {name}')

    for fmt, flags in ((None, []), ('tsv', ['--tsv']), ('json', ['--json'])):
        page = call(driver, 'return await window.pennovar.summary(document.getElementById("files").files, a[0]);', fmt)
        same(page, tool(['--summary', *flags, *names], files), f'summary {flags}')

    # A Blob with a name, as the interface allows.
    page = call(driver, 'const b = new Blob([new Uint8Array(a[0])]); b.name = "made.syx";'
                'return await window.pennovar.list(b);', list(CAPTURE))
    (work / 'made').mkdir()
    (work / 'made' / 'made.syx').write_bytes(CAPTURE)
    same(page, tool(['--list', '--json', 'made.syx'], work / 'made'), 'list of a Blob')

    # The folder input: relative paths, sorted, and the downloads.
    driver.find_element(By.ID, 'folder').send_keys(str(work / 'backup'))
    wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, '#check-table tbody tr')
             and len(driver.find_elements(By.CSS_SELECTOR, '#check-table tbody tr')) == len(FOLDER), 'the folder check table')
    paths = sorted(FOLDER)
    page = call(driver, 'return await window.pennovar.summary(document.getElementById("folder").files, "json");')
    native = tool(['--summary', '--json', *call(driver, 'return Array.from(document.getElementById("folder").files, f => f.webkitRelativePath);')], work)
    same(page, native, 'summary of the folder input, in the input order')
    rows = [r.text.split('\n')[0] for r in driver.find_elements(By.CSS_SELECTOR, '#check-table tbody tr td:first-child')]
    check(rows == paths, f'folder check rows {rows}')
    for button, name, flags in (('download-tsv', 'pennovar-summary.tsv', ['--tsv']),
                                ('download-summary-json', 'pennovar-summary.json', ['--json'])):
        driver.find_element(By.ID, button).click()
        got = wait_for_file(downloads / name)
        check(got == tool(['--summary', *flags, *paths], work)['stdout'], f'download {name}')
    driver.find_element(By.ID, 'download-list-json').click()
    got = wait_for_file(downloads / 'REG01.EVT.json')
    check(got == tool(['--list', '--json', 'REG01.EVT'], work / 'backup')['stdout'], 'download of the listing')

    zip_downloads(driver, work, downloads)
    keyboard_walk(driver, work)
    progress_and_cancel(driver, files)
    groups(driver, files)
    message_bytes(driver, files)
    # Hundreds of entries, each handed on to the archive as it comes.
    zip_download(driver, downloads, 'big.syx', files, 400, (('download-zip-all', []),))
    long_listing(driver, work, downloads)

    # Nothing but the page itself, data: and blob: URLs.
    for entry in driver.get_log('performance'):
        message = json.loads(entry['message'])['message']
        if message['method'] == 'Network.requestWillBeSent':
            url = message['params']['request']['url']
            check(url == PAGE.as_uri() or url.startswith(('data:', 'blob:')), f'request for {url}')


def zip_downloads(driver, work, downloads):
    """The messages as a .zip: each entry as --extract writes it, for a few
    messages and for hundreds, each filter."""
    zip_download(driver, downloads, 'backup/sub/cut.syx', work / 'backup' / 'sub', 6,
                 (('download-zip-all', []), ('download-zip-good', ['--only', 'good']),
                  ('download-zip-maker', ['--maker', '43'])))


def zip_download(driver, downloads, choice, folder, count, buttons):
    source = pathlib.Path(choice).name
    Select(driver.find_element(By.ID, 'file-choice')).select_by_visible_text(choice)
    wait_for(driver, lambda: driver.find_element(By.ID, 'message-count').text.endswith(f' {count} messages'),
             f'the listing of {source}')
    Select(driver.find_element(By.ID, 'filter-maker')).select_by_value('43')
    for button, options in buttons:
        driver.find_element(By.ID, button).click()
        got = wait_for_file(downloads / (source + '.zip'))
        if got is None:
            check(False, 'zip: ' + driver.find_element(By.ID, 'status').text)
            return
        (downloads / (source + '.zip')).unlink()
        expected = {}
        with tempfile.TemporaryDirectory() as target:
            native = tool(['--extract', target, '--quiet', *options, source], folder)
            check(native['status'] == 0, f'--extract {options}: {native}')
            for name in sorted(os.listdir(target)):
                expected[name] = (pathlib.Path(target) / name).read_bytes()
        with zipfile.ZipFile(io.BytesIO(got or b'')) as archive:
            entries = {name: archive.read(name) for name in archive.namelist()}
            check(archive.namelist() == sorted(entries), f'zip {options}: names in order')
        check(entries == expected and len(expected) > 0, f'zip {options}: {sorted(entries)} against {sorted(expected)}')


def groups(driver, files):
    """A registration's styles as groups in the message table: each with what
    the listing says of it, its messages under it, shown when it is opened;
    the message after the block on its own."""
    names = sorted(FIXTURES)
    driver.find_element(By.ID, 'files').send_keys('\n'.join(str(files / n) for n in names))
    wait_for(driver, lambda: driver.find_element(By.ID, 'file-choice').find_elements(By.TAG_NAME, 'option'), 'the file choice')
    Select(driver.find_element(By.ID, 'file-choice')).select_by_visible_text('REG_001.B00')
    wait_for(driver, lambda: driver.find_element(By.ID, 'message-count').text == '3 of 3 messages', 'the listing of REG_001.B00')
    listing = json.loads(tool(['--list', '--json', 'REG_001.B00'], files)['stdout'])[0]
    rows = driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr')
    kinds = ['group' if 'group' in r.get_attribute('class').split() else 'message' for r in rows]
    check(kinds == ['group', 'message', 'group', 'message', 'group', 'message'], f'group rows: {kinds}')
    lines = [r.text for r in rows if 'group' in r.get_attribute('class').split()]
    expected = []
    for e, shown in zip(listing['embedded'], (1, 1, 0)):
        expected.append(f'"{e["track_name"]}"' + (', empty slot' if e['empty'] else '')
                        + f', {shown} {"message" if shown == 1 else "messages"} - embedded MIDI file {e["number"]}'
                        f' at {e["offset"]}, {e["end"] - e["offset"]} bytes, tempo 120 bpm, 4/4, sections Main A'
                        + ('; chunks CASM' if e['chunks'] else ''))
    check(lines == expected, f'group lines {lines} against {expected}')
    check([r.is_displayed() for r in rows] == [True, False, True, False, True, True], 'groups start closed')
    button = rows[2].find_element(By.TAG_NAME, 'button')
    check(button.get_attribute('aria-expanded') == 'false', 'a closed group says so')
    button.click()
    check(rows[3].is_displayed() and button.get_attribute('aria-expanded') == 'true', 'an opened group shows its message')
    offsets = [int(r.find_elements(By.TAG_NAME, 'td')[0].get_attribute('textContent'), 16) for r in (rows[1], rows[3], rows[5])]
    check(offsets == [m['offset'] for m in listing['messages']], f'messages under their groups: {offsets}')
    check(rows[4].find_element(By.TAG_NAME, 'button').get_attribute('disabled') is not None,
          'an empty slot has nothing to open')
    # A filter hides the groups whose messages it hides.
    Select(driver.find_element(By.ID, 'filter-maker')).select_by_value('7E')
    wait_for(driver, lambda: driver.find_element(By.ID, 'message-count').text == '1 of 3 messages', 'the filter')
    kinds = ['group' if 'group' in r.get_attribute('class').split() else 'message'
             for r in driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr')]
    check(kinds == ['message'], f'filtered group rows: {kinds}')
    Select(driver.find_element(By.ID, 'filter-maker')).select_by_value('')


def native_messages(name, cwd):
    """Each message of the tool's --list --hex: its first-bytes cell and the
    bytes of its hex lines, blanks left out."""
    lines = tool(['--list', '--hex', name], cwd)['stdout'].decode().split('\n')
    column = lines[0].index('first bytes')
    messages = []
    for line in lines[1:]:
        if line.lstrip().startswith('+') and messages:
            messages[-1][1].extend(bytes.fromhex(line.split(None, 1)[1]))
        elif line.split()[:1] and line.split()[0].isdigit():
            messages.append((line[column:column + 20].replace(' ', ''), bytearray()))
    return messages


def message_bytes(driver, files):
    """The first bytes and the hex view of each message are the bytes the
    tool's listing shows: a MIDI file's sysex event joined from its packets,
    a raw message without the real-time bytes inside, the messages inside a
    registration's styles."""
    for name in ('split.mid', 'REG_001.B00', 'capture.syx', 'song.mid'):
        native = native_messages(name, files)
        Select(driver.find_element(By.ID, 'file-choice')).select_by_visible_text(name)
        total = len(native)
        wait_for(driver, lambda: driver.find_element(By.ID, 'message-count').text == f'{total} of {total} messages',
                 f'the listing of {name}')
        rows = driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr[data-number]')
        rows.sort(key=lambda r: int(r.get_attribute('data-number')))
        wait_for(driver, lambda: all(r.find_elements(By.TAG_NAME, 'td')[6].get_attribute('textContent') for r in rows),
                 f'the first bytes of {name}')
        check(len(rows) == len(native), f'{name}: {len(rows)} rows against {len(native)} messages')
        for number, (row, (first, hex_bytes)) in enumerate(zip(rows, native)):
            cell = row.find_elements(By.TAG_NAME, 'td')[6].get_attribute('textContent')
            check(cell.replace(' ', '') == first, f'{name} message {number}: first bytes {cell!r} against {first!r}')
            driver.execute_script('arguments[0].click();', row)
            wait_for(driver, lambda: driver.find_element(By.ID, 'hex').get_attribute('textContent'), 'the hex view')
            shown = bytearray()
            for line in driver.find_element(By.ID, 'hex').get_attribute('textContent').splitlines():
                shown.extend(bytes.fromhex(line.split(None, 1)[1]))
            check(shown == hex_bytes, f'{name} message {number}: hex view {shown.hex()} against {hex_bytes.hex()}')
            driver.execute_script('document.getElementById("hex").textContent = "";')
            page = call(driver, 'const f = Array.from(document.getElementById("files").files).find(f => f.name === a[0]);'
                        'return Array.from(await window.pennovar.messageBytes(f, a[1]));', name, number)
            check(bytes(page) == hex_bytes, f'{name} message {number}: messageBytes {bytes(page).hex()} against {hex_bytes.hex()}')
    check(native_messages('split.mid', files)[0][1] == bytes.fromhex('F043104C00007E00F7'), 'split.mid joins its packets')


def long_listing(driver, work, downloads):
    """More messages than the table shows, and a listing longer than the
    slices it is read in: the first rows drawn, the rest counted, a filter
    finding the one message at the end and cleared again, the listing
    downloaded whole."""
    folder = work / 'long'
    folder.mkdir()
    data = GM_ON * 40000 + yamaha_bulk(bytes(range(16)))
    (folder / 'long.syx').write_bytes(data)
    driver.find_element(By.ID, 'files').send_keys(str(folder / 'long.syx'))
    wait_for(driver, lambda: Select(driver.find_element(By.ID, 'file-choice')).select_by_visible_text('long.syx') or True,
             'long.syx among the files')
    count = driver.find_element(By.ID, 'message-count')
    wait_for(driver, lambda: count.text == 'showing 5000 of 40001 messages (40001 in the file)', 'the long listing')
    check(count.text == 'showing 5000 of 40001 messages (40001 in the file)', f'long listing: {count.text}')
    rows = driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr')
    check(len(rows) == 5000, f'long listing rows: {len(rows)}')
    Select(driver.find_element(By.ID, 'filter-maker')).select_by_value('43')
    wait_for(driver, lambda: count.text == '1 of 40001 messages', 'the filtered long listing')
    cells = driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr td')
    offset = cells[0].get_attribute('textContent') if cells else ''
    check(offset == format(6 * 40000, '08X'), f'the message after the others: {offset}')
    Select(driver.find_element(By.ID, 'filter-maker')).select_by_value('')
    wait_for(driver, lambda: count.text == 'showing 5000 of 40001 messages (40001 in the file)', 'the filter cleared')
    cells = driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr td')
    offset = cells[0].get_attribute('textContent') if cells else ''
    check(offset == '00000000', f'the first message again: {offset}')
    driver.find_element(By.ID, 'download-list-json').click()
    got = wait_for_file(downloads / 'long.syx.json')
    check(got == tool(['--list', '--json', 'long.syx'], folder)['stdout'], 'download of the long listing')


def keyboard_walk(driver, work):
    """From the top of the page with Tab alone: every control reached has a
    label, and Enter on a report button shows the tool's report."""
    driver.find_element(By.TAG_NAME, 'body').click()
    driver.execute_script('document.activeElement.blur(); window.scrollTo(0, 0);')
    seen = []
    for _ in range(80):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        info = driver.execute_script(
            'const e = document.activeElement;'
            'const labels = e.labels ? Array.from(e.labels, l => l.textContent.trim()).join(" ") : "";'
            'const by = e.getAttribute("aria-labelledby");'
            'const named = labels || e.getAttribute("aria-label") || (by && document.getElementById(by).textContent) || e.textContent.trim();'
            'return [e.id || e.tagName, e.dataset.actions || "", named];')
        seen.append(info)
        check(info[2] != '', f'control without a label: {info}')
        if info[1] == '--starts --ends':
            ActionChains(driver).send_keys(Keys.ENTER).perform()
            first = driver.find_element(By.ID, 'file-choice').get_attribute('value')
            wait_for(driver, lambda: driver.find_element(By.ID, 'report').get_attribute('textContent'), 'the report')
            path = work / sorted(FOLDER)[int(first)]
            native = tool(['--starts', '--ends', path.name], path.parent)
            check(driver.find_element(By.ID, 'report').get_attribute('textContent').encode() == native['stdout'] + native['stderr'],
                  'report by keyboard')
            break
    ids = [s[0] for s in seen]
    for wanted in ('files', 'folder', 'drop', 'download-tsv', 'file-choice', 'filter-maker', 'download-list-json'):
        check(wanted in ids, f'keyboard walk reaches {wanted}: {ids}')


def progress_and_cancel(driver, files):
    """A file of 2 GiB chosen: the folder check's progress counts its bytes,
    Cancel stops it, and a new worker answers the next call."""
    driver.execute_script(
        'const part = new Blob([new Uint8Array(1 << 20)]);'
        'const big = new File(Array(2048).fill(part), "zeros.bin");'
        'const chosen = new DataTransfer(); chosen.items.add(big);'
        'const input = document.getElementById("files"); input.files = chosen.files;'
        'input.dispatchEvent(new Event("change"));')
    progress = driver.find_element(By.ID, 'progress')
    wait_for(driver, lambda: float(progress.get_property('value')) > 0, 'progress on the large file', seconds=120)
    value, top = float(progress.get_property('value')), float(progress.get_property('max'))
    check(top == 2 << 30 and 0 < value <= top, f'progress in bytes: {value} of {top}')
    driver.find_element(By.ID, 'cancel').click()
    wait_for(driver, lambda: driver.find_element(By.ID, 'status').text == 'Cancelled.', 'the cancelled status')
    check(driver.find_element(By.ID, 'cancel').get_property('disabled'), 'Cancel disabled once cancelled')
    page = call(driver, 'await window.pennovar.ready;'
                'return await window.pennovar.list(new File([new Uint8Array(a[0])], "capture.syx"));', list(CAPTURE))
    same(page, tool(['--list', '--json', 'capture.syx'], files), 'list after a Cancel')


def wait_for(driver, condition, what, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if condition():
                return
        except Exception:
            pass
        time.sleep(0.1)
    check(False, f'timed out waiting for {what}')


def wait_for_file(path, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if path.exists() and not pathlib.Path(str(path) + '.crdownload').exists():
            time.sleep(0.2)
            return path.read_bytes()
        time.sleep(0.1)
    check(False, f'no download {path.name}')
    return None


if __name__ == '__main__':
    main()
