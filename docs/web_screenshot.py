#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The README's picture of the web page: a made-up backup folder checked and
one file opened, in headless Chromium. Run by hand (docs/web_screenshot.sh),
never by the tests, so that they do not change the tree.

    web_screenshot.py PAGE.html OUT.png
"""
import pathlib
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select


def yamaha_bulk(data):
    total = sum(data) & 0x7F
    return bytes([0xF0, 0x43, 0x00, 0x00, len(data) >> 7, len(data) & 0x7F, *data, (-total) & 0x7F, 0xF7])


FILES = {
    'REG01.EVT': yamaha_bulk(bytes(range(0, 120))),
    'REG02.EVT': yamaha_bulk(bytes(range(7, 90)))[:-1],
    'bank/capture.syx': b''.join([
        yamaha_bulk(bytes(range(0, 100))),
        bytes([0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0x00, 0xF8, 0x00, 0x28, 0x06, 0x51, 0xF7]),
        bytes([0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]),
        bytes([0xF0, 0x43, 0x70, 0x72, 0x12, 0x01, 0x02, 0x45, 0x60, 0x03, 0x7F, 0x10, 0x20, 0x00, 0x3B, 0xF7]),
        bytes([0xF0, 0x00, 0x7F, 0x7E, 0x01, 0x90, 0x3C]),
    ]),
}


def main():
    page, out = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    folder = pathlib.Path(tempfile.mkdtemp()) / 'backup'
    for name, data in FILES.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--window-size=1200,1500', '--hide-scrollbars'):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        driver.get(page.as_uri())
        driver.execute_async_script('window.pennovar.ready.then(arguments[0]);')
        driver.find_element(By.ID, 'folder').send_keys(str(folder))
        time.sleep(2)
        Select(driver.find_element(By.ID, 'file-choice')).select_by_visible_text('backup/bank/capture.syx')
        time.sleep(2)
        driver.find_elements(By.CSS_SELECTOR, '#message-table tbody tr')[3].click()
        driver.find_element(By.CSS_SELECTOR, 'button[data-actions="--analyse"]').click()
        time.sleep(2)
        driver.save_screenshot(str(out))
    finally:
        driver.quit()


if __name__ == '__main__':
    main()
