# Debian chroots for the suites that need a whole system: made with
# debootstrap (minbase) from the archive this machine's apt reads, used
# again once complete, with the kernel's file systems mounted while in use.
# Source it as root; chroot_mount_all registers an EXIT trap that unmounts.

# The Debian archive that apt on this machine reads from.
chroot_archive_mirror() {
    local uri
    uri=$(apt-get indextargets --format '$(URI)' 2>/dev/null | grep -m 1 '/dists/[a-z]*/main/' || true)
    uri=${uri%%/dists/*}
    echo "${uri:-http://deb.debian.org/debian}"
}

# chroot_make ROOT SUITE LABEL: a minbase chroot of SUITE in ROOT, unless a
# complete one is there. Packages installed in it start no services.
chroot_make() {
    local root="$1" suite="$2" label="$3" mirror
    [ -f "$root/.qvpdf-ready" ] && return 0
    command -v debootstrap >/dev/null || {
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
    }
    mirror=$(chroot_archive_mirror)
    echo "$label: making a Debian $suite chroot in $root from $mirror" >&2
    rm -rf "$root"
    mkdir -p "$root"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$root.debootstrap.log" 2>&1 || {
        tail -n 20 "$root.debootstrap.log" >&2
        return 1
    }
    printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
    chmod 0755 "$root/usr/sbin/policy-rc.d"
    touch "$root/.qvpdf-ready"
}

chroot_mounted=()
chroot_unmount_all() {
    local i
    for ((i = ${#chroot_mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${chroot_mounted[$i]}" 2>/dev/null || true
    done
    chroot_mounted=()
}

chroot_mount_at() {  # chroot_mount_at TARGET MOUNT_ARGS...
    local target="$1"
    shift
    mount "$@" "$target"
    chroot_mounted+=("$target")
}

# The chroot's root is made a mount point of its own, so that unshare -m
# works inside it as on a machine; the kernel's file systems are the host's.
chroot_mount_all() {
    local root="$1"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    trap chroot_unmount_all EXIT
    chroot_mount_at "$root" --bind "$root"
    chroot_mount_at "$root/proc" -t proc proc
    chroot_mount_at "$root/sys" --rbind /sys
    chroot_mount_at "$root/dev" --rbind /dev
    chroot_mount_at "$root/tmp" -t tmpfs -o mode=1777 qvpdf-tmp
}

# chroot_run ROOT COMMAND: runs a bash command line in the chroot with a
# clean environment.
chroot_run() {
    local root="$1"
    shift
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive CI="${CI:-}" QVPDF_SKIP_SANITIZERS="${QVPDF_SKIP_SANITIZERS:-}" \
        /bin/bash -c "$*"
}
