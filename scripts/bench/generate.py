#!/usr/bin/env python3
"""Generates a realistic rovedo.conf and pmxconfigedit instruction files.

  generate.py conf LINES SEED > rovedo.conf
  generate.py instructions COUNT SEED > in.txt
  generate.py sites LINES SEED > rovedo.conf
  generate.py site-instructions COUNT SEED [SITES] > in.txt

The configuration has a global part (modules, log formats, listens,
comments), then virtual hosts holding Directory, Location and IfModule
sections, and more global directives between them, until it has LINES lines.
The instructions mix -defaultadd, -delete, -edit and -view over names that
occur once, many times, only inside sections, or not at all.

The sites shape is a server of many sites: each site has its own top-level
Listen and CustomLog beside its virtual host, so those names occur once per
site. Its instructions edit and delete directives by their current value
(written with other quoting and spacing than the file uses, and again
after an earlier edit changed them) and view names with one value per site.
"""
import random
import sys

SINGLE = ["ServerRoot", "ServerName", "ServerAdmin", "Timeout", "KeepAlive", "MaxKeepAliveRequests",
          "KeepAliveTimeout", "DocumentRoot", "ErrorLog", "LogLevel", "HostnameLookups", "ServerTokens",
          "ServerSignature", "AccessFileName", "DefaultType", "EnableSendfile", "ThreadsPerChild"]
MULTI = ["Listen", "LoadModule", "LogFormat", "CustomLog", "Include", "ErrorDocument", "LoadFile",
         "TransferLog", "PMXSuppressModuleTrace"]
INSIDE_ONLY = ["Options", "AllowOverride", "Require", "DirectoryIndex", "Header", "SetHandler"]
ABSENT = ["NoSuchDirective", "AlsoMissing"]


def value(rnd, name):
    if name == "Listen":
        return str(rnd.randint(8000, 8020))
    if name == "LoadModule":
        mod = rnd.choice(["rewrite", "ssl", "headers", "proxy", "deflate", "expires", "status"])
        return f"{mod}_module modules/mod_{mod}.so"
    if name == "LogFormat":
        return '"%h %l %u %t \\"%r\\" %>s %b" ' + rnd.choice(["common", "short", "vhost", "custom"])
    if name == "CustomLog":
        return f'"logs/access_{rnd.randint(1, 5)}.log" common'
    if name == "ErrorDocument":
        return f"{rnd.choice([403, 404, 500])} /errors/{rnd.randint(1, 2)}.html"
    return rnd.choice(["On", "Off", "300", '"C:/Velmora/WebServer"', "www.example.com", "warn", "100"])


def conf(lines, seed):
    rnd = random.Random(seed)
    out = ["# rovedo.conf generated for measurements", ""]
    for name in SINGLE:
        out.append(f"{name} {value(rnd, name)}")
    host = 0
    while len(out) < lines:
        roll = rnd.random()
        if roll < 0.25 or len(out) + 20 > lines:
            name = rnd.choice(SINGLE + MULTI)
            out.append(f"{name} {value(rnd, name)}")
        elif roll < 0.30:
            out.append(f"# note {rnd.randint(0, 10**6)}")
        elif roll < 0.32:
            out.append("")
        else:
            host += 1
            out.append(f"<VirtualHost *:{8000 + host % 1000}>")
            out.append(f"    ServerName host{host}.example.com")
            out.append(f"    DocumentRoot \"C:/sites/{host}\"")
            out.append(f"    CustomLog \"logs/host{host}.log\" common")
            for d in range(rnd.randint(1, 3)):
                out.append(f"    <Directory \"C:/sites/{host}/d{d}\">")
                out.append("        Options Indexes FollowSymLinks")
                out.append("        AllowOverride None")
                out.append("        Require all granted")
                out.append("    </Directory>")
            out.append("    <IfModule mod_headers.c>")
            out.append(f"        Header set X-Host {host}")
            out.append("    </IfModule>")
            out.append("</VirtualHost>")
    return "\n".join(out[:lines]) + "\n"


def instructions(count, seed):
    rnd = random.Random(seed)
    names = SINGLE + MULTI + INSIDE_ONLY + ABSENT
    defaults, deletes, edits, views = [], [], [], []
    for _ in range(count):
        kind = rnd.random()
        name = rnd.choice(names)
        if rnd.random() < 0.2:
            name = name.lower()
        if kind < 0.01:
            defaults.append(f"LogFormat={rnd.choice(['common', 'combined', 'combinedio', 'pmx_std', 'pmx_trace'])}")
        elif kind < 0.06:
            deletes.append(f"{name}={rnd.choice(['', value(rnd, name)])}")
        elif kind < 0.30:
            match = rnd.choice(["", "", value(rnd, name)])
            edits.append(f"{name}={match}\n{value(rnd, name)}")
        else:
            views.append(name)
    parts = []
    for keyword, lines in (("-defaultadd", defaults), ("-delete", deletes), ("-edit", edits), ("-view", views)):
        if lines:
            parts.append(keyword)
            parts.extend(lines)
    return "\n".join(parts) + "\n"


SITE_PORT = 10000


def site_log(site, style):
    """A site's CustomLog value; the styles are written differently but read the same."""
    if style == 0:
        return f'"logs/site{site}.log" combined'
    if style == 1:
        return f"'logs/site{site}.log'   combined"
    return f"logs/site{site}.log combined"


def sites(lines, seed):
    rnd = random.Random(seed)
    out = ["# rovedo.conf of a server with many sites", ""]
    for name in SINGLE:
        out.append(f"{name} {value(rnd, name)}")
    for mod in ["rewrite", "ssl", "headers", "proxy"]:
        out.append(f"LoadModule {mod}_module modules/mod_{mod}.so")
    out.append('LogFormat "%h %l %u %t \\"%r\\" %>s %b \\"%{Referer}i\\" \\"%{User-Agent}i\\"" combined')
    site = 0
    while len(out) < lines:
        site += 1
        out.append(f"# site {site}")
        out.append(f"Listen {SITE_PORT + site}")
        out.append(f"CustomLog {site_log(site, 0)}")
        out.append(f"<VirtualHost *:{SITE_PORT + site}>")
        out.append(f"    ServerName site{site}.example.com")
        out.append(f"    ServerAlias www.site{site}.example.com")
        out.append(f"    DocumentRoot \"C:/sites/{site}\"")
        out.append(f"    ErrorLog \"logs/site{site}_error.log\"")
        out.append(f"    CustomLog \"logs/site{site}_access.log\" combined")
        for d in range(rnd.randint(1, 3)):
            out.append(f"    <Directory \"C:/sites/{site}/d{d}\">")
            out.append("        Options Indexes FollowSymLinks")
            out.append("        AllowOverride None")
            out.append("        Require all granted")
            out.append("    </Directory>")
        out.append("    <IfModule mod_headers.c>")
        out.append(f"        Header set X-Site {site}")
        out.append("    </IfModule>")
        out.append("</VirtualHost>")
    return "\n".join(out[:lines]) + "\n"


def site_instructions(count, seed, site_count=4300):
    """About 0.7% deletes, 65% edits and 34% views of COUNT over sites 1 to
    SITES (the number of virtual hosts in the file); one view in fourteen
    asks for a name with a value per site."""
    rnd = random.Random(seed)
    deletes, edits, views = [], [], []
    moved = {}  # site -> the port an earlier edit gave its Listen
    for _ in range(count):
        kind = rnd.random()
        site = rnd.randint(1, site_count)
        port = moved.get(site, SITE_PORT + site)
        if kind < 0.0067:
            # Deletes come before every edit in the file.
            if rnd.random() < 0.5:
                deletes.append(f"Listen={SITE_PORT + site}")
            else:
                deletes.append(f"customlog={site_log(site, rnd.randint(0, 2))}")
        elif kind < 0.66:
            roll = rnd.random()
            if roll < 0.5:
                new_port = port + 20000
                edits.append(f"Listen={port}\n{new_port}")
                moved[site] = new_port
            elif roll < 0.9:
                edits.append(f"CustomLog={site_log(site, rnd.randint(0, 2))}\n{site_log(site, rnd.randint(0, 2))}")
            elif roll < 0.95:
                edits.append(f"Timeout={rnd.choice(['300', '60', '30'])}\n{rnd.choice(['300', '60', '30'])}")
            else:
                edits.append(f"listen=No{site}\n1")
        else:
            if rnd.random() < 1 / 14:
                views.append(rnd.choice(["Listen", "CustomLog"]))
            else:
                views.append(rnd.choice(SINGLE + ["LogFormat", "LoadModule"]))
    parts = []
    for keyword, lines in (("-delete", deletes), ("-edit", edits), ("-view", views)):
        if lines:
            parts.append(keyword)
            parts.extend(lines)
    return "\n".join(parts) + "\n"


if __name__ == "__main__":
    what, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    makers = {"conf": conf, "instructions": instructions, "sites": sites, "site-instructions": site_instructions}
    extra = [int(sys.argv[4])] if what == "site-instructions" and len(sys.argv) > 4 else []
    sys.stdout.write(makers[what](size, seed, *extra))
