#!/usr/bin/env python3
"""Once, for the move of the catalogues to PO: every text of the old
Language/<Name>.txt catalogues must come out of the new <locale>.po exactly,
as gettext's own msgfmt compiles it, and nothing more."""
import gettext, os, subprocess, sys, tempfile

folder = sys.argv[1]


def old_catalogue(path):
    # The old reader's rules: "> " source, "= " translation, \n \t \\ escapes.
    def unescape(s):
        out, i = [], 0
        while i < len(s):
            if s[i] == '\\' and i + 1 < len(s) and s[i + 1] in 'nt\\':
                out.append({'n': '\n', 't': '\t', '\\': '\\'}[s[i + 1]])
                i += 2
                continue
            out.append(s[i])
            i += 1
        return ''.join(out)

    def payload(line):
        return '' if len(line) <= 1 else line[2:] if line[1] == ' ' else line[1:]

    entries, source = {}, None
    text = open(path, encoding='utf-8-sig').read()
    for line in text.split('\n'):
        line = line.rstrip('\r')
        if line.startswith('>'):
            source = unescape(payload(line))
        elif line.startswith('=') and source is not None:
            entries[source] = unescape(payload(line))
            source = None
    return entries


failures = 0
english = old_catalogue(os.path.join(folder, 'English.txt'))
assert all(k == v for k, v in english.items()), 'English.txt is not the identity'
old_names = {f[:-4] for f in os.listdir(folder) if f.endswith('.txt')} - {'English'}
converted = set()
with tempfile.TemporaryDirectory() as scratch:
    for po in sorted(f for f in os.listdir(folder) if f.endswith('.po')):
        mo = os.path.join(scratch, po + '.mo')
        subprocess.run(['msgfmt', '--check', '-o', mo, os.path.join(folder, po)], check=True)
        with open(mo, 'rb') as f:
            new = gettext.GNUTranslations(f)
        name = new.info()['x-language-name']
        texts = {k: v for k, v in new._catalog.items() if k != ''}
        old = old_catalogue(os.path.join(folder, name + '.txt'))
        converted.add(name)
        if texts != old:
            failures += 1
            for k in sorted(set(old) | set(texts)):
                if old.get(k) != texts.get(k):
                    print('%s: %r: old %r, new %r' % (po, k, old.get(k), texts.get(k)))
        if set(old) != set(english):
            failures += 1
            print('%s: not the English texts' % name)
        print('%s (%s): %d texts the same' % (po, name, len(texts)))
if converted != old_names:
    failures += 1
    print('not converted: %s' % sorted(old_names - converted))
sys.exit(1 if failures else 0)
