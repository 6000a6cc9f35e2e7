# The page of money-web as a user gets it, from Apache and then from nginx
# at http://localhost/money/: every file with the build's headers and the
# package's bytes; in Chromium, headless, 40 at 4.37 answered as the
# installed money answers; and the same once the server is stopped, from
# the copy the page's worker kept on the first visit.  Run by
# debian/tests/page, as root, in namespaces of its own.
import gzip, http.client, os, re, shutil, socket, subprocess, sys, tempfile, time

site = '/usr/share/money-web'
url = 'http://localhost/money/'
types = {'html': 'text/html', 'js': 'text/javascript', 'webmanifest': 'application/manifest+json',
         'svg': 'image/svg+xml', 'png': 'image/png'}
tmp = tempfile.mkdtemp(prefix='money-web-')
# Chromium takes localhost for the loopback by itself; a system may have
# no /etc/hosts (a minimal one), so the test's own requests name it.
loopback = '127.0.0.1'


def fail(what):
    print(f'FAIL {what}')
    sys.exit(1)


def run(*command, **kw):
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        fail(f'{" ".join(command)}: {r.stdout}')
    return r.stdout


# Private: the loopback, /run, and what enabling a configuration writes.
run('ip', 'link', 'set', 'lo', 'up')
run('mount', '-t', 'tmpfs', 'tmpfs', '/run')
os.mkdir('/run/lock')
os.chmod('/run/lock', 0o1777)
for d in ['/etc/apache2', '/var/lib/apache2', '/etc/nginx/sites-available']:
    copy = os.path.join(tmp, d.strip('/').replace('/', '-'))
    shutil.copytree(d, copy, symlinks=True)
    run('mount', '--bind', copy, d)


def port(up):
    """Waits for port 80 to listen (up) or to refuse."""
    for _ in range(300):
        try:
            socket.create_connection((loopback, 80), timeout=1).close()
            if up:
                return
        except ConnectionRefusedError:
            if not up:
                return
        time.sleep(0.1)
    fail(f'port 80 still {"refuses" if up else "listens"} after 30 s')


def get(path, encoding='identity'):
    c = http.client.HTTPConnection(loopback, 80, timeout=30)
    c.request('GET', path, headers={'Host': 'localhost', 'Accept-Encoding': encoding})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r, body


def served(server):
    """Every file of the site, at its URL, with the build's headers and the
    package's bytes; the document compressed too; /money redirected."""
    with open(os.path.join(site, 'index.html'), 'rb') as f:
        document = f.read()
    # The header's policy is the document's own, with frame-ancestors.
    meta = re.search(rb'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', document)
    if not meta:
        fail(f'{site}/index.html has no policy')
    want = {'Content-Security-Policy': meta[1].decode() + "; frame-ancestors 'self'",
            'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-cache'}
    files = sorted(os.listdir(site))
    for path, name in [('/money/', 'index.html')] + [(f'/money/{f}', f) for f in files]:
        with open(os.path.join(site, name), 'rb') as f:
            data = f.read()
        for encoding in ['identity', 'gzip']:
            r, body = get(path, encoding)
            if r.status != 200:
                fail(f'{server}: {path}: {r.status}')
            for header, value in {**want, 'Content-Type': types[name.rsplit('.', 1)[1]]}.items():
                got = r.getheader(header, '')
                if header == 'Content-Type':
                    got = got.split(';')[0]
                if got != value:
                    fail(f'{server}: {path}: {header}: {got!r}, not {value!r}')
            if r.getheader('Content-Encoding') == 'gzip':
                body = gzip.decompress(body)
            elif encoding == 'gzip' and name == 'index.html':
                fail(f'{server}: {path}: not compressed for a browser that takes gzip')
            if body != data:
                fail(f'{server}: {path}: not {site}/{name}, byte for byte')
    r, _ = get('/money')
    if r.status != 301 or not r.getheader('Location', '').endswith('/money/'):
        fail(f'{server}: /money: {r.status} {r.getheader("Location")}, not a redirect to /money/')
    print(f'{server}: {url}: {", ".join(files)}, each {site}\'s, byte for byte (the document gzipped too),'
          f' with the build\'s headers and its type; /money redirected')


def browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for a in ['--headless', '--disable-gpu', f'--user-data-dir={profile}', '--no-first-run',
              '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
              '--disable-sync', '--disable-dev-shm-usage']:
        options.add_argument(a)
    # Chromium's sandbox cannot run as root.
    if os.getuid() == 0:
        options.add_argument('--no-sandbox')
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_script_timeout(60)
    driver.set_page_load_timeout(60)
    return driver


def until(driver, script, what, seconds=60):
    for _ in range(seconds * 10):
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.1)
    fail(f'{what}: not after {seconds} s')


def answer(driver, server, when):
    """Loads the page, types 40 and 4.37, presses Pay out, and compares
    what the page shows with what the installed money writes."""
    from selenium.common.exceptions import WebDriverException
    try:
        driver.get(url)
    except WebDriverException as e:
        fail(f'{server}, {when}: {url}: {e.msg}')
    until(driver, "return document.getElementById('state').textContent === ''",
          f'{server}, {when}: the page ready, saying nothing of itself')
    for field, value in [('amount', '40'), ('rate', '4.37')]:
        e = driver.find_element('id', field)
        e.clear()
        e.send_keys(value)
    driver.find_element('id', 'pay').click()
    until(driver, "return document.getElementById('answer').dataset.answers === '1'",
          f'{server}, {when}: an answer')
    shown = driver.execute_script("return document.getElementById('output').textContent")
    remainder = driver.execute_script("return document.getElementById('remainder').textContent")
    money = subprocess.run(['/usr/bin/money'], input='40 4.37\n', stdout=subprocess.PIPE, text=True, check=True).stdout
    if shown != money or remainder != money.split('\n')[1]:
        fail(f'{server}, {when}: the page shows {shown!r} (remainder {remainder!r}); money writes {money!r}')
    state = driver.execute_script("return document.getElementById('state').textContent")
    if state:
        fail(f'{server}, {when}: the page says {state!r}')
    return shown


def page(server, stop):
    """The page in a new browser: online, then offline."""
    driver = browser(os.path.join(tmp, f'{server}-profile'))
    try:
        version = driver.capabilities.get('browserVersion', '?')
        shown = answer(driver, server, 'online')
        # The worker caches the site before it activates, and then takes
        # the page over.
        until(driver, 'return navigator.serviceWorker.controller !== null',
              f'{server}: the page\'s worker in control')
        stop()
        port(False)
        answer(driver, server, 'offline')
        print(f'{server}: Chromium {version}: 40 4.37 gives {shown!r}, as money does;'
              f' with the server stopped, the page loaded again gives the same')
    finally:
        driver.quit()


# Apache: enabled as the package says.
run('a2enmod', '-q', 'headers')
run('a2enconf', '-q', 'money-web')
run('apache2ctl', 'configtest')
run('apache2ctl', 'start')
port(True)
served('apache')
page('apache', lambda: run('apache2ctl', 'stop'))

# nginx: money-web.conf included in the default site's server block.
default = '/etc/nginx/sites-available/default'
with open(default) as f:
    text = f.read()
text, n = re.subn(r'^(\s*)server_name _;$', r'\g<0>\n\1include snippets/money-web.conf;', text, count=1, flags=re.M)
if n != 1:
    fail(f'{default}: no "server_name _;" to include the page after')
with open(default, 'w') as f:
    f.write(text)
run('nginx', '-t')
run('nginx')
port(True)
served('nginx')
page('nginx', lambda: run('nginx', '-s', 'stop'))
