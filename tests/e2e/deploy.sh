#!/bin/bash
# End-to-end check of the site template's `make deploy` against real servers
# on 127.0.0.1, started and stopped here: OpenSSH (rsync over ssh://, lftp
# over sftp://) with throwaway host and user keys, and pyftpdlib (lftp over
# ftp://) with the password in a temporary ~/.netrc. For every target: a dry
# run changes nothing, the first upload makes the target equal to the built
# site, and after one article changes and one page is removed the second
# upload sends exactly the files the change touched (read from the tool's own
# log) and deletes the removed page. Refused logins, an unreachable host, a
# missing DEPLOY, a password in DEPLOY and a failing `make check` end with
# their message and a non-zero status and leave every target untouched.
# Usage: tests/e2e/deploy.sh /abs/path/to/quennelbrook
set -euo pipefail

QB=${1:?Aufruf: tests/e2e/deploy.sh /pfad/zu/quennelbrook}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE_SRC=$ROOT/examples/site
WORK=${E2E_WORK:-$ROOT/build/e2e}/deploy
started=$(date +%s)

"$ROOT/scripts/need-packages" openssh-server openssh-client rsync lftp python3-pyftpdlib \
    pandoc php-cli linkchecker
command -v npm >/dev/null || "$ROOT/scripts/need-packages" nodejs npm
export TZ=Europe/Berlin SOURCE_DATE_EPOCH=1620032700

pids=()
made_privsep=
cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    [ -z "$made_privsep" ] || rmdir /run/sshd 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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

rm -rf "$WORK"
mkdir -p "$WORK/ssh" "$WORK/ftp" "$WORK/home" "$WORK/home-falsch"

# ---- The servers -----------------------------------------------------------
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/host" -C host
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/autor" -C autor
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/fremd" -C fremd
cp "$WORK/ssh/autor.pub" "$WORK/ssh/authorized_keys"
sport=$(free_port)
cat >"$WORK/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $sport
HostKey $WORK/ssh/host
PidFile $WORK/ssh/sshd.pid
AuthorizedKeysFile $WORK/ssh/authorized_keys
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
EOF
# The client's own config, handed over by DEPLOY_SSH_CONFIG: the throwaway
# keys, and no host but this one is trusted.
echo "[127.0.0.1]:$sport $(cat "$WORK/ssh/host.pub")" >"$WORK/ssh/known_hosts"
for key in autor fremd; do
    printf 'Host *\n  IdentityFile %s\n  IdentitiesOnly yes\n  UserKnownHostsFile %s\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n  BatchMode yes\n' \
        "$WORK/ssh/$key" "$WORK/ssh/known_hosts" >"$WORK/ssh/config-$key"
done
# sshd started by root needs its privilege separation directory.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 0755 /run/sshd
    made_privsep=1
fi
/usr/sbin/sshd -f "$WORK/ssh/sshd_config" -D -e 2>"$WORK/ssh/sshd.log" &
pids+=($!)

fport=$(free_port)
ftp_pw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
FTP_PW=$ftp_pw /usr/bin/python3 - "$WORK/ftp" "$fport" 2>"$WORK/ftp.log" <<'EOF' &
import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user("autor", os.environ["FTP_PW"], sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.auth_failed_timeout = 0.1
FTPServer(("127.0.0.1", int(sys.argv[2])), FTPHandler).serve_forever()
EOF
pids+=($!)
printf 'machine 127.0.0.1 login autor password %s\n' "$ftp_pw" >"$WORK/home/.netrc"
printf 'machine 127.0.0.1 login autor password falsch%s\n' "$ftp_pw" >"$WORK/home-falsch/.netrc"
chmod 600 "$WORK"/home*/.netrc

if ! wait_listening "$sport" || ! wait_listening "$fport"; then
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
printf '# Ausflug\n\nEin Ausflug, den es bald nicht mehr gibt.\n' >"$src/artikel/ausflug.md"
sed -i 's/^SEITEN := .*/& ausflug/' "$src/Makefile"
echo "OPTS_ausflug = -t 'Ausflug' -u 'Ausflug'" >>"$src/Makefile"

user=$(id -un)
kinds=(rsync sftp ftp)
declare -A url dir env
url[rsync]=ssh://$user@127.0.0.1:$sport$WORK/ziel-rsync
url[sftp]=sftp://$user@127.0.0.1:$sport$WORK/ziel-sftp
url[ftp]=ftp://autor@127.0.0.1:$fport/web
dir[rsync]=$WORK/ziel-rsync
dir[sftp]=$WORK/ziel-sftp
dir[ftp]=$WORK/ftp/web
env[rsync]="DEPLOY_SSH_CONFIG=$WORK/ssh/config-autor"
env[sftp]=${env[rsync]}
env[ftp]="HOME=$WORK/home"
log=$WORK/html/hochladen.log

# deploy <kind> <output file> <make arguments>...: `make deploy` to the kind's target.
deploy() {
    local kind=$1 out=$2
    shift 2
    env ${env[$kind]} make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" \
        DEPLOY="${url[$kind]}" "$@" >"$out" 2>&1
}
# Names, sizes and times of everything under the targets: equal snapshots
# mean nothing was written or deleted.
targets() {
    local k
    for k in "${kinds[@]}"; do
        [ -d "${dir[$k]}" ] && (cd "${dir[$k]}" && find . -printf "$k %p %s %T@\n" | sort)
    done
    return 0
}
# The built site without its hidden lock files, which are not uploaded.
same() { diff -r -x '.*' "$site" "$1" >"$WORK/diff.log"; }
# What the tool's own log says was sent or deleted, one sorted name a line.
sent() {
    if [ "$1" = rsync ]; then sed -n 's/^<f[^ ]* //p' "$log"; else sed -n "s/^Transferring file \`\(.*\)'\$/\1/p" "$log"; fi | sort
}
deleted() {
    if [ "$1" = rsync ]; then sed -n 's/^\*deleting  *//p' "$log"; else sed -n "s/^Removing old file \`\(.*\)'\$/\1/p" "$log"; fi | sort
}

echo "== make deploy: erstes Hochladen"
for k in "${kinds[@]}"; do
    before=$(targets)
    if ! deploy "$k" "$WORK/$k-probe1.log" deploy-dry || [ "$(targets)" != "$before" ]; then
        cat "$WORK/$k-probe1.log"
        problem "$k: der Probelauf ändert etwas oder scheitert"
    fi
    if deploy "$k" "$WORK/$k-1.log" deploy && same "${dir[$k]}"; then
        tail -n 1 "$WORK/$k-1.log"
    else
        cat "$WORK/$k-1.log" "$WORK/diff.log"
        problem "$k: nach dem ersten Hochladen gleicht das Ziel nicht der Website"
    fi
done

echo "== ein Artikel geändert, eine Seite entfernt"
# What rsync sends is decided by content, what lftp sends by time: both are
# recorded before and after the rebuild.
state() { (cd "$site" && find . -type f ! -name '.*' -printf '%P %T@\n' -exec md5sum {} + | sort); }
state >"$WORK/state-1"
echo 'Neu: die Wegmarke 4711.' >>"$src/artikel/hoher-kopf.md"
sed -i 's/^\(SEITEN := .*\) ausflug$/\1/' "$src/Makefile"
rm "$src/artikel/ausflug.md" "$site/ausflug.php"
make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" >"$WORK/build-2.log" 2>&1 ||
    { cat "$WORK/build-2.log"; problem "der Bau nach der Änderung scheitert"; }
state >"$WORK/state-2"
declare -A expect
expect[rsync]=$(comm -13 "$WORK/state-1" "$WORK/state-2" | sed -n 's|^[0-9a-f]\{32\}  \./||p' | sort)
expect[ftp]=$(comm -13 "$WORK/state-1" "$WORK/state-2" | sed -n 's/^\([^ ]*\) [0-9.]*$/\1/p' | sort)
expect[sftp]=${expect[ftp]}
for k in "${kinds[@]}"; do
    # Unchanged photos must never be sent; the changed article always.
    if grep -q '^img/' <<<"${expect[$k]}" || ! grep -qx 'hoher-kopf.php' <<<"${expect[$k]}"; then
        problem "$k: unerwartete Menge geänderter Dateien: $(echo ${expect[$k]})"
    fi
done

echo "== Fehlschläge: Meldung, Status, nichts auf dem Host geändert"
# Each row: kind, make arguments that override the usual ones (split at
# spaces), expected message.
cases=(
    rsync "DEPLOY="                                          "Fehler: make deploy weiß nicht, wohin"
    ftp   "DEPLOY=ftp://autor:$ftp_pw@127.0.0.1:$fport/web"  "Fehler: DEPLOY enthält ein Passwort"
    rsync "DEPLOY_SSH_CONFIG=$WORK/ssh/config-fremd"         "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    sftp  "DEPLOY_SSH_CONFIG=$WORK/ssh/config-fremd"         "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    ftp   "HOME=$WORK/home-falsch"                           "Fehler: der Host 127.0.0.1 hat die Anmeldung abgelehnt"
    rsync "DEPLOY=ssh://$user@127.0.0.1:$(free_port)$WORK/ziel-rsync"  "Fehler: der Host 127.0.0.1 ist nicht erreichbar"
    # With the wrong key too: should the check ever miss, the home directory
    # is still safe from the deletions.
    sftp  "DEPLOY=sftp://$user@127.0.0.1:$sport/~ DEPLOY_SSH_CONFIG=$WORK/ssh/config-fremd"  "Fehler: DEPLOY nennt kein Verzeichnis"
)
before=$(targets)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    k=${cases[i]}
    out=$WORK/fehler-$i.log
    rc=0
    env ${env[$k]} make --no-print-directory -C "$src" QB="$QB" OUT="$site" HTMLDIR="$WORK/html" \
        DEPLOY="${url[$k]}" ${cases[i + 1]} deploy >"$out" 2>&1 || rc=$?
    if [ "$rc" = 0 ] || ! grep -qF "${cases[i + 2]}" "$out" || grep -qF "$ftp_pw" "$out"; then
        cat "$out"
        problem "$k, ${cases[i + 1]}: Status $rc, erwartet war \"${cases[i + 2]}\" (und kein Passwort)"
    elif [ "$(targets)" != "$before" ]; then
        problem "$k, ${cases[i + 1]}: ein Ziel hat sich trotz des Fehlers geändert"
    else
        echo "ok: ${cases[i + 2]}"
    fi
done

echo "== make deploy: zweites Hochladen"
for k in "${kinds[@]}"; do
    # The host's own hidden files stay.
    echo 'Options -Indexes' >"${dir[$k]}/.htaccess"
    before=$(targets)
    deploy "$k" "$WORK/$k-probe2.log" deploy DRY=1 || true
    if [ "$(targets)" != "$before" ] || ! grep -q '^  löschen  ausflug\.php$' "$WORK/$k-probe2.log"; then
        cat "$WORK/$k-probe2.log"
        problem "$k: der Probelauf ändert etwas oder nennt die entfernte Seite nicht"
    fi
    if ! deploy "$k" "$WORK/$k-2.log" deploy || ! same "${dir[$k]}"; then
        cat "$WORK/$k-2.log" "$WORK/diff.log"
        problem "$k: nach dem zweiten Hochladen gleicht das Ziel nicht der Website"
    elif [ "$(sent "$k")" != "${expect[$k]}" ] || [ "$(deleted "$k")" != ausflug.php ] || [ ! -f "${dir[$k]}/.htaccess" ]; then
        cat "$WORK/$k-2.log"
        problem "$k: gesendet $(echo $(sent "$k")) statt $(echo ${expect[$k]}), gelöscht $(echo $(deleted "$k")) statt ausflug.php (und nie .htaccess)"
    else
        echo "$k: $(sent "$k" | wc -l) Dateien gesendet ($(echo ${expect[$k]})), gelöscht: $(deleted "$k")"
    fi
done

echo "== make deploy mit falsch geschriebenem Weiter-Link"
sed -i 's/-w seenrunde\.php/-w senrunde.php/' "$src/Makefile"
before=$(targets)
if deploy rsync "$WORK/check.log" deploy; then
    problem "make deploy lädt trotz fehlgeschlagener Prüfung hoch"
elif ! grep -q 'Fehler: make check ist fehlgeschlagen; es wird nichts hochgeladen' "$WORK/check.log" \
    || [ "$(targets)" != "$before" ]; then
    cat "$WORK/check.log"
    problem "make deploy: die fehlgeschlagene Prüfung hält das Hochladen nicht auf"
fi

echo "== deploy: $(($(date +%s) - started)) s"
if [ "$fail" != 0 ]; then
    echo "deploy: FEHLGESCHLAGEN"
    exit 1
fi
echo "deploy: alles in Ordnung"
