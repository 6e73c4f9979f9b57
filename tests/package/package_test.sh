#!/usr/bin/env bash
# package_test.sh BUILD_DIR [HARDENED]: builds the Debian package from the
# build tree, checks its contents and lintian's verdict (manual page tags
# included, and the hardening flags unless HARDENED is OFF: the sanitizer
# and debug builds go without them), then installs, uses, upgrades, removes and purges it in a
# throw-away root (this machine seen through an overlay, entered with chroot,
# with a network of its own) and checks that the purge leaves only what dpkg
# itself records.
# Needs root (mount and network namespaces, overlay); exits 77 (skipped)
# without it.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
hardened=${2:-ON}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "needs root"
command -v unshare >/dev/null || skip "needs unshare"
host_status=$(dpkg-query -W -f='${Status}' velmora 2>/dev/null || true)
if [[ $host_status == *" installed" || $host_status == *config-files ]]; then
  skip "velmora is installed on this machine, so the throw-away root would not start clean"
fi

work=$(mktemp -d /tmp/velmora-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== building the package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/velmora_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no velmora_*.deb written"
dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' | sed 's:/$::' | sort >"$work/contents"

echo "== contents"
must_have=(
  /opt/velmora/bin/winreg /opt/velmora/share/velmora/setup-registry
  /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.gz
  /usr/share/man/man1/nuvixmergelog.1.gz
  /lib/systemd/system/velmora-pmxadmind.service /lib/systemd/system/velmora-btserver@.service
  /lib/systemd/system/velmora-winpending.service /etc/logrotate.d/velmora
)
for command in winreg winsc winpath winpending btexecjob btkilljob pmxconfigedit pmxserveredit nuvixmergelog \
  nuvixsslsetup nuvixipv6check rvputil; do
  must_have+=("/usr/bin/$command")
done
must_have+=(/usr/sbin/pmxadmind /usr/sbin/btserver)
for section5 in sysconf.cfg dateformat.conf mergelog.conf init.conf auditlog.conf rovedo.conf; do
  must_have+=("/usr/share/man/man5/$section5.5.gz")
done
for path in "${must_have[@]}"; do
  grep -qx -- "$path" "$work/contents" || fail "$path is not in the package"
done
# Every program the package holds has its page in section 1.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
while IFS= read -r program; do
  name=$(basename "$program")
  grep -qx "/usr/share/man/man1/$name.1.gz" "$work/contents" || fail "no manual page for $program"
done < <(cd "$work/unpacked" && find opt/velmora -type f -perm -u+x ! -name '*.bat' ! -path '*/share/velmora/*')
# Settings files are conffiles in /etc/velmora, kept over upgrades, with
# links where the programs look.
dpkg-deb -I "$deb" conffiles >"$work/conffiles"
for conffile in /etc/velmora/appserver/batch/sysconf/sysconf.cfg /etc/velmora/webserver/admin/bin/rovedo.conf.org \
  /etc/velmora/webserver/conf/rovedo.conf /etc/velmora/common/lib/auditlog.conf /etc/logrotate.d/velmora; do
  grep -qx "$conffile" "$work/conffiles" || fail "$conffile is not a conffile"
done
grep -v '^/etc/' "$work/conffiles" && fail "conffiles outside /etc"
[[ $(readlink "$work/unpacked/opt/velmora/webserver/conf/admin.conf") == /etc/velmora/webserver/conf/admin.conf ]] ||
  fail "no link from the installation to admin.conf in /etc/velmora"
grep -q '^Depends:.*libsqlite3' <(dpkg-deb -f "$deb") || fail "the dependencies lack libsqlite3"
# nuvixmergelog reads compressed logs through the system's zlib, liblzma and libzstd.
for library in zlib1g liblzma5 libzstd1; do
  grep -q "^Depends:.*\b$library\b" <(dpkg-deb -f "$deb") || fail "the dependencies lack $library"
done
# Every program is built with Debian's hardening flags.
if [[ $hardened == ON ]]; then
  for program in opt/velmora/webserver/admin/bin/pmxadmind opt/velmora/appserver/client/bin/btkilljob; do
    readelf -d "$work/unpacked/$program" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
    readelf -l "$work/unpacked/$program" | grep -q 'GNU_RELRO' || fail "$program is not linked with -z relro"
  done
fi

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian_status=0
  lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
  grep -v -e '^running with root privileges' -e '^I: ' "$work/lintian.log" || true
  [[ $lintian_status -eq 0 ]] || fail "lintian"
  # Informational tags that still count here: a binary built without the
  # hardening flags, a manual page for a command not on the PATH.
  tags='spare-manual-page'
  [[ $hardened == ON ]] && tags+='|hardening-[a-z-]+'
  if grep -E ": ($tags) " "$work/lintian.log"; then fail "lintian's hardening or manual page tags"; fi
fi

# The same package in the earlier layout, with the settings files inside the
# installation as its conffiles: an upgrade from it must keep their edits.
echo "== a package of the earlier layout"
mkdir "$work/earlier"
dpkg-deb -R "$deb" "$work/earlier"
while IFS= read -r conffile; do
  [[ $conffile == /etc/velmora/* ]] || { echo "$conffile"; continue; }
  inside=/opt/velmora${conffile#/etc/velmora}
  rm "$work/earlier$inside"
  mv "$work/earlier$conffile" "$work/earlier$inside"
  echo "$inside"
done <"$work/conffiles" >"$work/earlier-conffiles"
mv "$work/earlier-conffiles" "$work/earlier/DEBIAN/conffiles"
rm -rf "$work/earlier/etc/velmora" "$work/earlier/DEBIAN/preinst"
(cd "$work/earlier" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$work/earlier" "$work/velmora-earlier.deb" >/dev/null

echo "== install, use, upgrade, remove and purge in a throw-away root"
mkdir "$work/upper" "$work/overlay-work" "$work/root"
cp "$deb" "$here/in_root_check.sh" "$work/"
unshare --mount --net --propagation private bash -euo pipefail -c '
  work=$1
  ip link set lo up
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  mount --bind /dev "$work/root/dev"
  mount -t proc proc "$work/root/proc"
  mount -t tmpfs tmpfs "$work/root/tmp"
  mount -t tmpfs tmpfs "$work/root/run"
  cp "$work"/*.deb "$work/in_root_check.sh" "$work/root/tmp/"
  chroot "$work/root" bash /tmp/in_root_check.sh /tmp/'"$(basename "$deb")"' /tmp/velmora-earlier.deb
' _ "$work" || fail "in the throw-away root"

echo "== leftovers"
# Whatever the overlay holds now was written in the throw-away root. A folder
# that also exists on this machine was only copied up; everything else must
# be dpkg's, apt's or man-db's own records.
leftovers=$(cd "$work/upper" && find . -mindepth 1 \
  \( -path ./var/lib/dpkg -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt \
     -o -path ./etc/ld.so.cache -o -path ./root \) -prune -o -print |
  while IFS= read -r entry; do
    path=${entry#.}
    if [[ -d $work/upper$path && ! -L $work/upper$path && -d $path ]]; then continue; fi
    # deb-systemd-helper keeps its (now empty) state folders.
    if [[ $path == /var/lib/systemd/deb-systemd-helper-* && -d $work/upper$path &&
          -z $(ls -A "$work/upper$path") ]]; then continue; fi
    echo "$path"
  done)
[[ -z $leftovers ]] || fail "left behind after the purge: $leftovers"
echo "package test passed"
