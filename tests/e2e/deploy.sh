#!/bin/bash
# End-to-end check of the site template's `make deploy` against real servers
# on 127.0.0.1, started and stopped here: OpenSSH (rsync over ssh://, lftp
# over sftp://) with throwaway host and user keys, and pyftpdlib (lftp over
# ftp://) with the password in a temporary ~/.netrc.
#
# The SSH login is a user made for this run whose home is a scratch
# directory, and sshd lets no one else in; the FTP server's whole tree is a
# scratch directory, and the one on the real file system runs as the SSH
# user. A refusal that failed could so only delete scratch files, never
# this machine's / or /root.
#
# Checked: a build under umask 077 arrives as 644/755; every target that
# resolves to /, the home directory or above is refused, dry run and real
# run, with the hosts byte-for-byte unchanged (paths, types, sizes, modes,
# link targets, SHA-256), links to them over FTP too;
# a password with / # @ : or %2F in DEPLOY is refused and never printed;
# refused keys and logins, closed ports (dry runs too), missing permissions
# (the path named) fail with their message; the second upload sends exactly
# what changed, deletes the removed page and a link as a link (never what it
# leads to), keeps hidden files, a foreign folder holding one and what
# hochladen_behalten's patterns match, and deletes what its dry run listed;
# target, keep patterns and ssh config come from website.yaml (a pattern and
# the config's path with # ' " $ &, blanks and umlauts arrive intact, a
# password there is refused unprinted), DEPLOY=… on make's command line
# wins over it; and
# an upload interrupted by SIGTERM at random moments never leaves a page
# whose includes, images, scripts or stylesheet rules are missing, nor calls
# a file sent that is not there.
# Usage: tests/e2e/deploy.sh /abs/path/to/quennelbrook   (as root)
set -euo pipefail

QB=${1:?Aufruf: tests/e2e/deploy.sh /pfad/zu/quennelbrook}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE_SRC=$ROOT/examples/site
WORK=${E2E_WORK:-$ROOT/build/e2e}/deploy
started=$(date +%s)

if [ "$(id -u)" != 0 ]; then
    echo "FEHLER deploy.sh braucht root: der SSH-Host ist ein eigener Nutzer mit Heimatverzeichnis im Arbeitsverzeichnis"
    exit 1
fi
"$ROOT/scripts/need-packages" openssh-server openssh-client rsync lftp python3-pyftpdlib \
    pandoc php-cli linkchecker imagemagick
command -v npm >/dev/null || "$ROOT/scripts/need-packages" nodejs npm
export TZ=Europe/Berlin SOURCE_DATE_EPOCH=1620032700

pids=()
mounts=()
made_privsep=
hostuser=
HOSTROOT=
cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    for p in "${mounts[@]}"; do umount "$p" 2>/dev/null || true; done
    [ -z "$hostuser" ] || userdel "$hostuser" 2>/dev/null || true
    [ -z "$HOSTROOT" ] || rm -rf "$HOSTROOT"
    [ -z "$made_privsep" ] || rmdir /run/sshd 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

phase() { echo "== $* ($(($(date +%s) - started)) s)"; }
fail=0
problem() {
    echo "FEHLER $*"
    fail=1
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_listening() {
    local _
    for _ in $(seq 100); do
        listening "$1" && return 0
        sleep 0.1
    done
    return 1
}

# A killed run may have left its small disks mounted.
while read -r _ mnt _; do
    case $mnt in "$WORK"/*) umount "$mnt" || true ;; esac
done </proc/mounts
rm -rf "$WORK"
mkdir -p "$WORK/ssh" "$WORK/ftp/home/autor" "$WORK/home" "$WORK/home-falsch"

# ---- The SSH host: a user of this run, at home in a scratch directory -------
# Users left by a run that was killed are known by their missing home.
while IFS=: read -r name _ _ _ _ home _; do
    case $name in qbdeploy[0-9]*) [ -d "$home" ] || userdel "$name" 2>/dev/null || true ;; esac
done </etc/passwd
HOSTROOT=$(mktemp -d /tmp/qb-deploy-host.XXXXXX)
chmod 755 "$HOSTROOT"
mkdir -m 755 "$HOSTROOT/home" "$HOSTROOT/fremd"
hostuser=qbdeploy$$
hosthome=$HOSTROOT/home/$hostuser
# '*' is no password, but unlike useradd's '!' it does not lock the account.
useradd -M -d "$hosthome" -s /bin/sh -p '*' "$hostuser"
mkdir -m 755 "$hosthome"
# What else lives in a web host's home: it must survive every refusal.
mkdir -p "$hosthome/logs" "$hosthome/andere-seite" "$WORK/ftp/home/autor/logs"
for d in "$hosthome" "$WORK/ftp/home/autor"; do
    echo 'CREATE TABLE mitglieder (name text);' >"$d/backup.sql"
    echo 'GET / 200' >"$d/logs/zugriffe.log"
done
echo '<p>Eine andere Website</p>' >"$hosthome/andere-seite/index.html"
for d in "$hosthome" "$WORK/ftp/home/autor"; do
    ln -s / "$d/wurzel"
    ln -s . "$d/hier"
done
chown -R -h "$hostuser:" "$hosthome"

ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/host" -C host
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/anderer-host" -C anderer-host
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/autor" -C autor
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/fremd" -C fremd
cp "$WORK/ssh/autor.pub" "$WORK/ssh/authorized_keys"
chmod 755 "$WORK/ssh"
chmod 644 "$WORK/ssh/authorized_keys"
sport=$(free_port)
nport=$(free_port)
cat >"$WORK/ssh/sshd_config" <<EOF
Port $sport
Port $nport
ListenAddress 127.0.0.1
HostKey $WORK/ssh/host
PidFile $WORK/ssh/sshd.pid
AuthorizedKeysFile $WORK/ssh/authorized_keys
AllowUsers $hostuser
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
Subsystem sftp internal-sftp
# A host without rsync: nothing on the PATH behind the second port.
Match LocalPort $nport
  SetEnv PATH=/nirgends
EOF
# The client's configs, handed over by DEPLOY_SSH_CONFIG: the throwaway keys,
# and no host but this one is trusted. "langsam" goes through a throttling
# relay, so that an upload takes seconds and can be interrupted.
printf '[127.0.0.1]:%s %s\n' "$sport" "$(cat "$WORK/ssh/host.pub")" "$nport" "$(cat "$WORK/ssh/host.pub")" >"$WORK/ssh/known_hosts"
echo "[127.0.0.1]:$sport $(cat "$WORK/ssh/anderer-host.pub")" >"$WORK/ssh/known_hosts-falsch"
cat >"$WORK/relay.py" <<'EOF'
import socket, sys, threading, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])))
rate = int(sys.argv[3])
def down():
    while True:
        b = s.recv(65536)
        if not b:
            break
        sys.stdout.buffer.write(b); sys.stdout.buffer.flush()
threading.Thread(target=down, daemon=True).start()
while True:
    b = sys.stdin.buffer.read1(4096)
    if not b:
        break
    s.sendall(b)
    time.sleep(len(b) / rate)
EOF
ssh_config() { # name key known_hosts [extra line]
    printf 'Host *\n  IdentityFile %s\n  IdentitiesOnly yes\n  UserKnownHostsFile %s\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n  BatchMode yes\n%s' \
        "$WORK/ssh/$2" "$WORK/ssh/$3" "${4:-}" >"$WORK/ssh/config-$1"
}
ssh_config autor autor known_hosts
ssh_config fremd fremd known_hosts
ssh_config falscher-host autor known_hosts-falsch
ssh_config langsam autor known_hosts "  ProxyCommand /usr/bin/python3 $WORK/relay.py %h %p 400000
"
if [ ! -d /run/sshd ]; then
    mkdir -m 0755 /run/sshd
    made_privsep=1
fi
/usr/sbin/sshd -f "$WORK/ssh/sshd_config" -D -e 2>"$WORK/ssh/sshd.log" &
pids+=($!)

# ---- The FTP hosts: one's root is a scratch directory, the login starts in
# /home/autor as on a host without chroot, so / lies above the home; one
# throttled like it; and one on the real file system, at home where the SSH
# login is and running as that user, so a refusal that failed could only
# delete what that user owns. --------------------------------------------------
fport=$(free_port)
flport=$(free_port)
feport=$(free_port)
ftp_pw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
for p in "$fport" "$flport" "$feport"; do
    als=() wurzel=$WORK/ftp heim=/home/autor rate=0
    [ "$p" != "$flport" ] || rate=400000
    [ "$p" != "$feport" ] || als=(setpriv --reuid="$hostuser" --regid="$hostuser" --clear-groups) wurzel=/ heim=$hosthome
    FTP_PW=$ftp_pw "${als[@]}" /usr/bin/python3 - "$wurzel" "$p" "$rate" "$heim" 2>>"$WORK/ftp.log" <<'EOF' &
import os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer
rate = int(sys.argv[3])
class Handler(FTPHandler):
    def on_login(self, username):
        self.fs.cwd = sys.argv[4]
# pyftpdlib's own throttle counts per connection and second, and FTP opens
# one for each file: small files would pass unthrottled.
class Slow(DTPHandler):
    def recv(self, n):
        time.sleep(8192 / rate)
        return super().recv(8192)
auth = DummyAuthorizer()
auth.add_user("autor", os.environ["FTP_PW"], sys.argv[1], perm="elradfmwMT")
Handler.authorizer = auth
Handler.auth_failed_timeout = 0.1
if rate:
    Handler.dtp_handler = Slow
FTPServer(("127.0.0.1", int(sys.argv[2])), Handler).serve_forever()
EOF
    pids+=($!)
done
printf 'machine 127.0.0.1 login autor password %s\n' "$ftp_pw" >"$WORK/home/.netrc"
printf 'machine 127.0.0.1 login autor password falsch%s\n' "$ftp_pw" >"$WORK/home-falsch/.netrc"
chmod 600 "$WORK"/home*/.netrc
# Named in website.yaml below, with ~ for this HOME, under a name that holds
# what a path may hold there (not ', which ssh -F in rsync's command line
# cannot take; hochladen.sh refuses it).
# shellcheck disable=SC2016 # a $ in the name, never expanded
ssh_konfig='ssh "Konfiguration" #1 & $HOME, Übersicht.cfg'
cp "$WORK/ssh/config-autor" "$WORK/home/$ssh_konfig"
cp "$WORK/ssh/config-autor" "$WORK/home-falsch/$ssh_konfig"

if ! wait_listening "$sport" || ! wait_listening "$fport" || ! wait_listening "$flport" || ! wait_listening "$feport"; then
    cat "$WORK/ssh/sshd.log" "$WORK/ftp.log"
    echo "FEHLER sshd oder der FTP-Server startet nicht"
    exit 1
fi

# ---- The author's site: a copy of the template with one page more -----------
src=$WORK/src
site=$WORK/site
mkdir -p "$src"
(cd "$SITE_SRC" && tar --exclude=./node_modules --exclude='./public*' -cf - .) | tar -C "$src" -xf -
[ -f "$SITE_SRC/node_modules/.package-lock.json" ] || make --no-print-directory -C "$SITE_SRC" node_modules/.package-lock.json
ln -s "$SITE_SRC/node_modules" "$src/node_modules"
printf -- '---\ntitel: Ausflug\nueberschrift: Ausflug\n---\n\n# Ausflug\n\nEin Ausflug, den es bald nicht mehr gibt.\n' \
    >"$src/artikel/ausflug.md"
# The upload's settings in website.yaml, as the README says; the target is
# written for each kind by deploy(). A file on the host by the last
# pattern's name must stay: a pattern cut at a blank or mangled would not
# match it.
keep_name="Verein's Liste #1 & \"\$HOME\" für 2024.html"
yaml_text() { printf "'%s'" "${1//\'/\'\'}"; }
{
    # shellcheck disable=SC2088 # hochladen.sh expands the ~
    echo "hochladen_ssh_konfig: $(yaml_text "~/$ssh_konfig")"
    echo 'hochladen_behalten:'
    for p in 'google*.html' '*.txt' 'img/*' "$keep_name"; do echo "  - $(yaml_text "$p")"; done
} >>"$src/website.yaml"

# ftp-echt: the FTP server on the real file system, only for uploads and
# deletions; the interrupted uploads go to the first three.
kinds=(rsync sftp ftp)
alle=(rsync sftp ftp ftp-echt)
declare -A url dir
url[rsync]=ssh://$hostuser@127.0.0.1:$sport/~/ziel-rsync
url[sftp]=sftp://$hostuser@127.0.0.1:$sport$hosthome/ziel-sftp
url[ftp]=ftp://autor@127.0.0.1:$fport/~/web
url[ftp-echt]=ftp://autor@127.0.0.1:$feport/~/ziel-ftp
dir[rsync]=$hosthome/ziel-rsync
dir[sftp]=$hosthome/ziel-sftp
dir[ftp]=$WORK/ftp/home/autor/web
dir[ftp-echt]=$hosthome/ziel-ftp
log=$WORK/html/hochladen.log
export HOME=$WORK/home
# Where make deploy keeps its temporary files: empty again after every run,
# an interrupted one too.
export TMPDIR=$WORK/tmp
mkdir "$TMPDIR"

# deploy <kind> <output file> <make arguments>...: `make deploy` to the
# kind's target, as website.yaml's hochladen.
deploy() {
    local kind=$1 out=$2
    shift 2
    grep -v '^hochladen: ' "$src/website.yaml" >"$src/website.yaml.neu"
    echo "hochladen: $(yaml_text "${url[$kind]}")" >>"$src/website.yaml.neu"
    mv "$src/website.yaml.neu" "$src/website.yaml"
    make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" "$@" >"$out" 2>&1
}
# Every path under the hosts with type, size, mode, link target and SHA-256:
# equal snapshots mean nothing was written, deleted or changed.
hosts() {
    find "$HOSTROOT" "$WORK/ftp" -printf '%p %y %s %m %l\n' | sort
    find "$HOSTROOT" "$WORK/ftp" -type f -print0 | sort -z | xargs -0 sha256sum
}
# The built site without its hidden lock files, which are not uploaded.
same() { diff -r -x '.*' "$site" "$1" >"$WORK/diff.log"; }
# What the tool's own log says was sent or deleted, one sorted name a line.
sent() {
    if [ "$1" = rsync ]; then sed -n 's/^<f[^ ]* //p' "${2:-$log}"; else sed -n "s/^Transferring file \`\(.*\)'\$/\1/p" "${2:-$log}"; fi | sort
}
# What make deploy deleted, files and links (the same for every kind).
deleted() { sed -n 's/^\*deleting  *\(.*[^/]\)$/\1/p' "$log" | sort; }
words() { tr '\n' ' ' <<<"$1"; }
# direkt <kind> <folder for log and check note> [NAME=value]...: hochladen.sh
# with what make deploy hands it, without make (and without make check).
direkt() {
    local k=$1 html=$2
    shift 2
    (cd "$src" && env DEPLOY="${url[$k]}" DEPLOY_SSH_CONFIG="$WORK/ssh/config-autor" DEPLOY_BEHALTEN='google*.html' \
        DEPLOY_STIL=assets/vendor/bootstrap.min.css DEPLOY_STIL_GANZ="$SITE_SRC/node_modules/bootstrap/dist/css/bootstrap.min.css" \
        MAKE=false "$@" sh ./hochladen.sh "$site" "$html")
}

phase "make deploy: erstes Hochladen, gebaut mit umask 077"
(umask 077 && make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" >"$WORK/build-1.log" 2>&1) ||
    { cat "$WORK/build-1.log"; problem "der erste Bau scheitert"; }
for k in "${alle[@]}"; do
    before=$(hosts)
    if ! deploy "$k" "$WORK/$k-probe1.log" deploy-dry || [ "$(hosts)" != "$before" ]; then
        cat "$WORK/$k-probe1.log"
        problem "$k: der Probelauf ändert etwas oder scheitert"
    fi
    if ! deploy "$k" "$WORK/$k-1.log" deploy || ! same "${dir[$k]}"; then
        cat "$WORK/$k-1.log" "$WORK/diff.log" 2>/dev/null || true
        problem "$k: nach dem ersten Hochladen gleicht das Ziel nicht der Website"
    elif modes=$(find "${dir[$k]}" \( -type f ! -perm 644 \) -o \( -type d ! -perm 755 \)) && [ -n "$modes" ]; then
        problem "$k: nicht 644/755 angekommen: $(words "$modes")"
    else
        tail -n 1 "$WORK/$k-1.log"
    fi
done
# DEPLOY on make's command line wins over website.yaml for one run.
before=$(hosts)
if ! deploy ftp "$WORK/vorrang.log" DEPLOY="${url[sftp]}" deploy-dry || [ "$(hosts)" != "$before" ] ||
    ! grep -qF "Probelauf: was make deploy nach ${url[sftp]} (" "$WORK/vorrang.log"; then
    cat "$WORK/vorrang.log"
    problem "DEPLOY=… auf der Kommandozeile gilt nicht vor website.yaml"
fi

phase "Ziele, die auf dem Host /, das Heimatverzeichnis oder darüber sind"
# Each row: kind, path in DEPLOY. Dry run first; only a refused dry run is
# followed by the real one.
ssh_targets=(/ // /. /~ /~/. /~/.. /~/hier "$hosthome" /~/wurzel)
refused=()
for k in ssh sftp; do
    for p in "${ssh_targets[@]}"; do refused+=("${k/ssh/rsync}" "$k://$hostuser@127.0.0.1:$sport$p"); done
done
for p in / // /. /~ /~/. /~/.. /home /home/autor /~/hier /~/wurzel /~/hier/web/.. /~/wurzel/home/autor; do
    refused+=(ftp "ftp://autor@127.0.0.1:$fport$p")
done
for p in / /~ /~/.. /~/hier /~/wurzel "$hosthome" "$hosthome/wurzel$hosthome"; do
    refused+=(ftp-echt "ftp://autor@127.0.0.1:$feport$p")
done
# Six rows at a time, each through hochladen.sh as make deploy calls it
# (make itself, run at once, would rewrite its option files under each other).
refuse() { # kind target output
    local mode rc
    for mode in 1 ''; do
        rc=0
        direkt "$1" "$3.d" DEPLOY="$2" DEPLOY_DRY="$mode" >"$3" 2>&1 || rc=$?
        if [ "$rc" = 0 ] || ! grep -q '^Fehler: DEPLOY führt auf dem Host 127.0.0.1 nach .*, \(das Wurzelverzeichnis\|das Heimatverzeichnis\|ein Verzeichnis über dem Heimatverzeichnis\)' "$3"; then
            cat "$3"
            echo "FEHLER $1 $2 (DEPLOY_DRY=$mode): nicht abgelehnt (Status $rc)"
            return
        fi
    done
}
before=$(hosts)
rm -rf "$WORK/verboten"
mkdir "$WORK/verboten"
rows=()
for ((i = 0; i < ${#refused[@]}; i += 2)); do
    refuse "${refused[@]:i:2}" "$WORK/verboten/$i.log" >"$WORK/verboten/$i.ergebnis" &
    rows+=($!)
    if [ "${#rows[@]}" -ge 6 ]; then
        wait "${rows[0]}"
        rows=("${rows[@]:1}")
    fi
done
wait "${rows[@]}"
n=$((${#refused[@]} / 2))
! grep -q '^FEHLER' "$WORK"/verboten/*.ergebnis || { cat "$WORK"/verboten/*.ergebnis; fail=1; }
if [ "$(hosts)" != "$before" ]; then
    diff <(echo "$before") <(hosts) | head -n 20
    problem "ein abgelehntes Ziel hat einen Host verändert"
fi
echo "$n Ziele abgelehnt, die Hosts unverändert"

phase "Fehlschläge: Meldung, Status, kein Passwort, nichts auf dem Host geändert"
# Each row: kind, make arguments that override the usual ones (split at
# spaces), expected message. A text that must appear in no output follows
# a password.
closed=$(free_port)
url[ohne]=
url[passwort]="ftp://autor:Ge'heimwort#1@127.0.0.1:$fport/~/web"
cases=(
    rsync "DEPLOY="                                           "Fehler: make deploy weiß nicht, wohin"
    ohne  ""                                                  "Fehler: make deploy weiß nicht, wohin. Bitte das Ziel in website.yaml eintragen"
    passwort ""                                               "(website.yaml) enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:Ge/heimwort@127.0.0.1:$fport/~/web"   "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:Ge#heimwort@127.0.0.1:$fport/~/web"   "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:Ge@heimwort@127.0.0.1:$fport/~/web"   "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:Ge:heimwort@127.0.0.1:$fport/~/web"   "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:Ge%2Fheimwort@127.0.0.1:$fport/~/web" "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:heimwort/Wandern@127.0.0.1/html"      "Fehler: DEPLOY enthält ein Passwort"
    ftp   "DEPLOY=ftp://autor:heimwort"                             "Fehler: in DEPLOY ist der Port keine Zahl"
    ftp   "DEPLOY=ftp://127.0.0.1:$fport"                          "Fehler: DEPLOY nennt kein Verzeichnis"
    rsync "DEPLOY_SSH_CONFIG=$WORK/ssh/config-fremd"          "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    sftp  "DEPLOY_SSH_CONFIG=$WORK/ssh/config-fremd"          "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    ftp   "HOME=$WORK/home-falsch"                            "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    sftp  "DEPLOY_SSH_CONFIG=$WORK/ssh/config-falscher-host"  "Fehler: der Schlüssel des Hosts 127.0.0.1 ist unbekannt oder hat sich geändert"
    rsync "DEPLOY=ssh://$hostuser@127.0.0.1:$nport/~/ziel-rsync"     "Fehler: auf dem Host 127.0.0.1 gibt es kein rsync"
    rsync "DEPLOY=ssh://$hostuser@127.0.0.1:$closed/~/ziel-rsync DRY=1"  "Fehler: der Host 127.0.0.1 ist nicht erreichbar"
    sftp  "DEPLOY=sftp://$hostuser@127.0.0.1:$closed/~/ziel-sftp DRY=1"  "Fehler: der Host 127.0.0.1 ist nicht erreichbar"
    ftp   "DEPLOY=ftp://autor@127.0.0.1:$closed/~/web DRY=1"             "Fehler: der Host 127.0.0.1 ist nicht erreichbar"
    rsync "DEPLOY=ssh://$hostuser@127.0.0.1:$sport/html"      "Fehler: /html gibt es auf dem Host 127.0.0.1 nicht"
    sftp  "DEPLOY=sftp://$hostuser@127.0.0.1:$sport/html"     "Fehler: /html gibt es auf dem Host 127.0.0.1 nicht"
    ftp   "DEPLOY=ftp://autor@127.0.0.1:$fport/andere/web"     "Fehler: /andere/web gibt es auf dem Host 127.0.0.1 nicht"
    rsync "DEPLOY=ssh://$hostuser@127.0.0.1:$sport$HOSTROOT/fremd DRY=1"  "Fehler: auf dem Host 127.0.0.1 fehlt das Recht für $HOSTROOT/fremd"
    sftp  "DEPLOY=sftp://$hostuser@127.0.0.1:$sport$HOSTROOT/fremd" "Fehler: auf dem Host 127.0.0.1 fehlt das Recht für $HOSTROOT/fremd"
)
before=$(hosts)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    k=${cases[i]}
    out=$WORK/fehler-$i.log
    rc=0
    # shellcheck disable=SC2086 # the row's arguments are split at spaces
    deploy "$k" "$out" ${cases[i + 1]} deploy || rc=$?
    if [ "$rc" = 0 ] || ! grep -qF "${cases[i + 2]}" "$out" || grep -q "heimwort\|$ftp_pw" "$out" "$log"; then
        cat "$out"
        problem "$k, ${cases[i + 1]}: Status $rc, erwartet war \"${cases[i + 2]}\" (und kein Passwort)"
    elif [ "$(hosts)" != "$before" ]; then
        problem "$k, ${cases[i + 1]}: ein Host hat sich trotz des Fehlers geändert"
    else
        echo "ok: ${cases[i + 2]}"
    fi
done
# A website.yaml the program refuses stops hochladen.sh with the program's
# message (make deploy's build would stop first; here hochladen.sh alone).
cp "$src/website.yaml" "$WORK/website.yaml.gut"
echo 'hochladen_behalte: x' >>"$src/website.yaml"
rc=0
(cd "$src" && QB=$QB DEPLOY_DRY=1 sh ./hochladen.sh "$site" "$WORK/html-kaputt") >"$WORK/kaputt.log" 2>&1 || rc=$?
if [ "$rc" = 0 ] || ! grep -q '^Fehler in website.yaml in Zeile [0-9]*: .*hochladen_behalte.* ist keine Einstellung' "$WORK/kaputt.log"; then
    cat "$WORK/kaputt.log"
    problem "eine falsche website.yaml hält hochladen.sh nicht auf (Status $rc)"
fi
mv "$WORK/website.yaml.gut" "$src/website.yaml"
# A full disk on the host: a small tmpfs as the target. What arrived before
# the disk filled stays there, so this comes after the unchanged-host rows.
# (pyftpdlib drops the connection on a full disk instead of answering 452,
# so only rsync is asked.)
voll=$hosthome/voll
mkdir "$voll"
mount -t tmpfs -o size=96k,mode=755,uid="$(id -u "$hostuser")" tmpfs "$voll"
mounts+=("$voll")
rc=0
deploy rsync "$WORK/voll.log" DEPLOY="ssh://$hostuser@127.0.0.1:$sport/~/voll" deploy || rc=$?
if [ "$rc" = 0 ] || ! grep -q '^Fehler: auf dem Host 127.0.0.1 ist kein Platz mehr' "$WORK/voll.log"; then
    cat "$WORK/voll.log"
    problem "volle Platte auf dem Host nicht erkannt (Status $rc)"
else
    echo "ok: volle Platte: $(grep -o 'Bis dahin.*' "$WORK/voll.log")"
fi
# A # in the Makefile starts a comment: the password is cut off there, and
# what is left of it must not be printed either.
echo "DEPLOY = ftp://autor:Heimlich#wort@127.0.0.1:$fport/~/web" >"$WORK/passwort.mk"
rc=0
make --no-print-directory -C "$src" -f "$WORK/passwort.mk" -f Makefile QB="$QB" OUT="$site" HTMLDIR="$WORK/html" \
    deploy >"$WORK/passwort.log" 2>&1 || rc=$?
if [ "$rc" = 0 ] || grep -q 'Heimlich' "$WORK/passwort.log" || ! grep -q '^Fehler: in DEPLOY ist der Port keine Zahl' "$WORK/passwort.log"; then
    cat "$WORK/passwort.log"
    problem "ein Passwort mit # im Makefile: Status $rc, ausgegeben oder nicht abgelehnt"
fi

phase "ein Artikel geändert, eine Seite entfernt"
# What rsync sends is decided by content, what lftp sends by time: both are
# recorded before and after the rebuild.
state() { (cd "$site" && find . -type f ! -name '.*' ! -path './.*' -printf '%P %T@\n' -exec md5sum {} + | sort); }
state >"$WORK/state-1"
# A class that only this page uses; the interrupted upload below drops it.
echo '<p class="font-italic">Neu: die Wegmarke 4711.</p>' >>"$src/artikel/hoher-kopf.md"
# A name with an umlaut, shown as such even in the C locale.
echo 'Strecken' >"$src/dateien/Übersicht.txt"
rm "$src/artikel/ausflug.md" "$site/ausflug.php"
make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" >"$WORK/build-2.log" 2>&1 ||
    { cat "$WORK/build-2.log"; problem "der Bau nach der Änderung scheitert"; }
state >"$WORK/state-2"
declare -A expect
expect[rsync]=$(comm -13 "$WORK/state-1" "$WORK/state-2" | sed -n 's|^[0-9a-f]\{32\}  \./||p' | sort)
expect[ftp]=$(comm -13 "$WORK/state-1" "$WORK/state-2" | sed -n 's/^\([^ ]*\) [0-9.]*$/\1/p' | sort)
expect[sftp]=${expect[ftp]}
expect[ftp-echt]=${expect[ftp]}
for k in "${kinds[@]}"; do
    # Unchanged photos must never be sent; the changed article always.
    if grep -q '^img/' <<<"${expect[$k]}" || ! grep -qx 'hoher-kopf.php' <<<"${expect[$k]}"; then
        problem "$k: unerwartete Menge geänderter Dateien: $(words "${expect[$k]}")"
    fi
done

phase "make deploy: zweites Hochladen"
gone="alt.html altes/seite.html archiv ausflug.php dateien "
for k in "${alle[@]}"; do
    # The host's own hidden files, what hochladen_behalten names, a foreign
    # folder with a hidden file and what a link in the target leads to stay;
    # any other file the site does not have goes, the link as a link. A link
    # where the site has a folder goes before anything is sent through it.
    d=${dir[$k]}
    echo 'Options -Indexes' >"$d/.htaccess"
    echo 'google-site-verification' >"$d/google1234.html"
    echo 'Mitglieder' >"$d/$keep_name"
    echo 'alt' >"$d/alt.html"
    echo 'privat' >"$d/notizen.txt"
    echo 'jpeg' >"$d/img/handy.jpg"
    mkdir -p "$d/altes" "$d-archiv"
    echo 'alt' >"$d/altes/seite.html"
    echo 'Statistik' >"$d/altes/.versteckt"
    echo 'Daten' >"$d-archiv/daten.txt"
    ln -s "../${d##*/}-archiv" "$d/archiv"
    rm -r "$d/dateien"
    ln -s "../${d##*/}-archiv" "$d/dateien"
    [ "$k" = ftp ] || chown -R -h "$hostuser:" "$d" "$d-archiv"
    before=$(hosts)
    deploy "$k" "$WORK/$k-probe2.log" deploy DRY=1 || true
    if [ "$(hosts)" != "$before" ] || ! grep -q '^  löschen  ausflug\.php$' "$WORK/$k-probe2.log"; then
        cat "$WORK/$k-probe2.log"
        problem "$k: der Probelauf ändert etwas oder nennt die entfernte Seite nicht"
    fi
    if ! LC_ALL=C deploy "$k" "$WORK/$k-2.log" deploy ||
        ! diff -r -x '.*' -x google1234.html -x "$keep_name" -x notizen.txt -x handy.jpg -x altes "$site" "$d" >"$WORK/diff.log"; then
        cat "$WORK/$k-2.log" "$WORK/diff.log"
        problem "$k: nach dem zweiten Hochladen gleicht das Ziel nicht der Website"
    elif [ "$(sent "$k" | uniq)" != "$(sort -u <<<"${expect[$k]}"$'\n'dateien/seenrunde.gpx)" ] || [ "$(words "$(deleted "$k")")" != "$gone" ] ||
        ! grep -q '^  gesendet  dateien/Übersicht\.txt$' "$WORK/$k-2.log" ||
        [ "$(sed -n 's/^  löschen  //p' "$WORK/$k-probe2.log")" != "$(sed -n 's/^  gelöscht  //p' "$WORK/$k-2.log")" ]; then
        cat "$WORK/$k-probe2.log" "$WORK/$k-2.log"
        problem "$k: gesendet $(words "$(sent "$k" | uniq)")statt $(words "${expect[$k]}"), gelöscht $(words "$(deleted "$k")")statt $gone(wie im Probelauf)"
    elif kept=$(cd "$d" && ls -d .htaccess google1234.html "$keep_name" notizen.txt img/handy.jpg altes/.versteckt ../"${d##*/}"-archiv/daten.txt 2>&1) &&
        [ ! -L "$d/archiv" ] && [ ! -e "$d/archiv" ] && [ ! -L "$d/dateien" ] && [ "$(ls "$d-archiv")" = daten.txt ]; then
        echo "$k: $(sent "$k" | wc -l) Dateien gesendet ($(words "${expect[$k]}")), gelöscht: $(words "$(deleted "$k")")"
    else
        problem "$k: nicht geblieben oder nicht gelöscht: $kept"
    fi
    rm -rf "$d/notizen.txt" "$d/img/handy.jpg" "$d/altes" "$d-archiv" "${d:?}/$keep_name"
done

phase "make deploy mit falsch geschriebenem Weiter-Link"
sed -i 's/^weiter: seenrunde\.php/weiter: senrunde.php/' "$src/artikel/hoher-kopf.md"
before=$(hosts)
if deploy rsync "$WORK/check.log" deploy; then
    problem "make deploy lädt trotz fehlgeschlagener Prüfung hoch"
elif ! grep -q 'Fehler: make check ist fehlgeschlagen; es wird nichts hochgeladen' "$WORK/check.log" \
    || [ "$(hosts)" != "$before" ]; then
    cat "$WORK/check.log"
    problem "make deploy: die fehlgeschlagene Prüfung hält das Hochladen nicht auf"
fi
sed -i 's/^weiter: senrunde\.php/weiter: seenrunde.php/' "$src/artikel/hoher-kopf.md"

phase "abgebrochenes Hochladen: jede Seite findet, was sie braucht"
# Six new pages, each with a photo of its own that does not compress, one of
# them shown by an old page too; the throttled servers take seconds for them.
for i in 1 2 3 4 5 6; do
    convert -size 200x200 xc: +noise Random "$src/img/neu$i.jpg"
    printf -- "---\ntitel: 'Neu %s'\nueberschrift: 'Neu %s'\n---\n\n# Neu %s\n\n![Ausblick %s](img/neu%s.jpg)\n" \
        "$i" "$i" "$i" "$i" "$i" >"$src/artikel/neu$i.md"
done
printf '\n![Ausblick](img/neu6.jpg)\n' >>"$src/artikel/hoher-kopf.md"
# The purged stylesheet loses .font-italic, which the old page uses, and
# gains .text-monospace.
sed -i 's/class="font-italic"/class="text-monospace"/' "$src/artikel/hoher-kopf.md"
make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" >"$WORK/build-3.log" 2>&1 ||
    { cat "$WORK/build-3.log"; problem "der Bau mit den neuen Seiten scheitert"; }
# broken <dir>: every page there whose include, image, stylesheet or script
# is missing there, as "page -> file", or that uses a class the stylesheet
# there lacks but the one built with the page had, as "page -> .class".
selectors() { grep -o '\.[A-Za-z_-][A-Za-z0-9_-]*' "$1/assets/vendor/bootstrap.min.css" | LC_ALL=C sort -u; }
# $2: the host's state before the upload, and a place for scratch files.
broken() {
    local p r
    selectors "$1" >"$2-host-klassen"
    selectors "$site" >"$2-neu-klassen"
    selectors "$2" >"$2-alt-klassen"
    # shellcheck disable=SC2013 # the site's names have no blanks
    for p in "$1"/*.php; do
        [ -e "$p" ] || continue
        local files=("$p")
        for r in $(sed -n 's/.*require_once("\([^"]*\)").*/\1/p' "$p"); do
            if [ -e "$1/$r" ]; then files+=("$1/$r"); else echo "${p##*/} -> $r"; fi
        done
        for r in $(grep -oh 'src="[^"<:#]*"\|href="[^"<:#]*\.\(css\|js\)"' "${files[@]}" | sed 's/^[a-z]*="\(.*\)"$/\1/' | sort -u); do
            [ -e "$1/$r" ] || echo "${p##*/} -> $r"
        done
        grep -oh 'class="[^"]*"' "${files[@]}" | sed 's/^class="//; s/"$//' | tr ' ' '\n' | sed -n 's/^[A-Za-z_-][A-Za-z0-9_-]*$/.&/p' |
            LC_ALL=C sort -u | comm -12 - "$2-$(cmp -s "$p" "$site/${p##*/}" && echo neu || echo alt)-klassen" |
            comm -23 - "$2-host-klassen" | sed "s/^/${p##*/} -> /"
    done
}
# make check runs once for the new pages, unthrottled and not timed; the
# rsync target is then put back.
rm -rf "$WORK/vorher"
cp -a "${dir[rsync]}" "$WORK/vorher"
deploy rsync "$WORK/rsync-3.log" deploy || { cat "$WORK/rsync-3.log"; problem "rsync: das Hochladen der neuen Seiten scheitert"; }
rm -rf "${dir[rsync]}"
cp -a "$WORK/vorher" "${dir[rsync]}"
declare -A slow
slow[rsync]="DEPLOY_SSH_CONFIG=$WORK/ssh/config-langsam"
slow[sftp]=${slow[rsync]}
slow[ftp]="DEPLOY=ftp://autor@127.0.0.1:$flport/~/web"
# The three kinds at once, each with its own log and temporary files,
# through hochladen.sh as make deploy calls it.
interrupted() {
    local k=$1 d=${dir[$1]} alt=$WORK/vorher-$1 html=$WORK/html-$1 t0 ms at job bad hits=()
    export TMPDIR=$WORK/tmp-$k
    mkdir -p "$TMPDIR" "$html"
    cp "$WORK/html/geprueft" "$html/"
    rm -rf "$alt"
    cp -a "$d" "$alt"
    hochladen() { direkt "$k" "$html" "$@"; }
    # The whole upload once, throttled, for its duration.
    t0=$(date +%s%N)
    # shellcheck disable=SC2086
    hochladen ${slow[$k]} >"$WORK/$k-3.log" 2>&1 || { cat "$WORK/$k-3.log"; echo "FEHLER $k: das gedrosselte Hochladen scheitert"; return; }
    ms=$((($(date +%s%N) - t0) / 1000000))
    for _ in $(seq 10); do
        rm -rf "$d"
        cp -a "$alt" "$d"
        at=$((RANDOM % (ms - 400) + 200))
        # shellcheck disable=SC2086
        setsid bash -c "$(declare -f hochladen direkt); $(declare -p url src site html SITE_SRC WORK k); hochladen ${slow[$k]}" \
            >"$WORK/$k-abbruch.log" 2>&1 &
        job=$!
        sleep "$((at / 1000)).$(printf '%03d' $((at % 1000)))"
        kill -TERM -- "-$job" 2>/dev/null || true
        wait "$job" 2>/dev/null || true
        hits+=("${at}ms:$(sent "$k" "$html/hochladen.log" | wc -l)")
        bad=$(broken "$d" "$alt")
        [ -z "$bad" ] || echo "FEHLER $k: nach dem Abbruch bei $at ms fehlt: $(words "$bad")"
        # What the screen called sent lies there under its name (the stylesheet
        # may still be the stand-in).
        sed -n 's/^  gesendet  //p' "$WORK/$k-abbruch.log" | while IFS= read -r f; do
            [ "$f" = assets/vendor/bootstrap.min.css ] || cmp -s "$site/$f" "$d/$f" ||
                echo "FEHLER $k: nach dem Abbruch bei $at ms als gesendet gemeldet, aber nicht oben: $f"
        done
    done
    # The next run finishes the job and clears what the broken one left.
    if ! hochladen >"$WORK/$k-4.log" 2>&1 || ! diff -r -x '.*' -x google1234.html "$site" "$d" >"$WORK/diff-$k.log" ||
        [ -n "$(find "$d" -name '.~tmp~' -o -name '.qb-neu.*')" ]; then
        cat "$WORK/$k-4.log" "$WORK/diff-$k.log"
        echo "FEHLER $k: nach dem Abbruch bringt make deploy das Ziel nicht in Ordnung"
    fi
    [ -z "$(ls -A "$TMPDIR")" ] || echo "FEHLER $k: nach dem Abbruch bleibt in $TMPDIR: $(ls -A "$TMPDIR")"
    echo "$k: gedrosselt $ms ms; abgebrochen nach (ms:gesendete Dateien) $(words "${hits[*]}")"
}
rounds=()
for k in "${kinds[@]}"; do
    interrupted "$k" >"$WORK/$k-runden.log" 2>&1 &
    rounds+=($!)
done
wait "${rounds[@]}" || true
for k in "${kinds[@]}"; do
    cat "$WORK/$k-runden.log"
    ! grep -q '^FEHLER' "$WORK/$k-runden.log" || fail=1
    grep -q "^$k: gedrosselt" "$WORK/$k-runden.log" || problem "$k: die Abbrüche sind nicht zu Ende gelaufen"
done

echo "== deploy: $(($(date +%s) - started)) s"
if [ "$fail" != 0 ]; then
    echo "deploy: FEHLGESCHLAGEN"
    exit 1
fi
echo "deploy: alles in Ordnung"
