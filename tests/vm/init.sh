#!/bin/sh
# The guest's init: sets up the scenario named on the kernel command line
# (prog48.scenario=...), runs prog48 on the serial console for the host to
# drive, and reports on lines starting with @@ for the host to read.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
chmod 1777 /tmp
# Where a port reached directly is locked against a second run.
mkdir -p /run/lock
chmod 1777 /run/lock
chmod 0666 /img/*
cd /tmp

arg() { sed -n "s/.*prog48\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
scenario=$(arg scenario)
io=$(arg io)
irq=$(arg irq)
tty=/dev/ttyS0

say() { echo "@@$*"; }
# prog48 with the serial console as its controlling terminal; its status after.
on_tty() {
  setsid -c "$@" <$tty >$tty 2>&1
  say STATUS $?
}
# The host looks at the port's state, then answers.
ready() {
  say READY
  read -r _
}
active() { say ACTIVE "$(cat /proc/sys/dev/parport/parport0/devices/active)"; }
parport() {
  insmod /m/parport.ko
  insmod /m/parport_pc.ko io="${io:-0x378}" irq="${irq:-none}"
  insmod /m/ppdev.ko
  say PORT "$(cat /proc/sys/dev/parport/parport0/base-addr)"
}
# The real, effective, saved and file-system ids of the running prog48, once it waits at the menu.
ids_at_menu() {
  while ! pid=$(pidof prog48); do sleep 0.1; done
  sleep 2
  say IDS $(grep -E '^(Uid|Gid):' /proc/$pid/status)
}

case $scenario in
  ppdev-root)
    parport
    ready
    on_tty prog48
    say READ $(od -An -tx1 -v /tmp/out.bin)
    active
    on_tty prog48
    active
    on_tty prog48
    active
    ;;
  ppdev-user)
    parport
    chown root:lp /dev/parport0
    chmod 0660 /dev/parport0
    ready
    on_tty su op -s /bin/sh -c /bin/prog48
    active
    on_tty su guest -s /bin/sh -c /bin/prog48
    ;;
  printer-driver)
    parport
    insmod /m/lp.ko
    ready
    on_tty prog48
    ;;
  direct)
    ready
    # An ordinary user: the kernel refuses ioperm, and no lock file is made.
    su op -s /bin/sh -c '/bin/prog48 ports' </dev/null
    say STATUS $?
    su op -s /bin/sh -c '/bin/prog48 blank' </dev/null
    say STATUS $?
    say LOCKS $(ls /run/lock)
    prog48 ports </dev/null
    say STATUS $?
    on_tty prog48
    chmod 4755 /bin/prog48
    ids_at_menu &
    on_tty su op -s /bin/sh -c /bin/prog48
    # Set-user-ID root, the user's files are read with the user's rights only.
    cp /img/fw.hex /tmp/secret.hex
    chmod 0600 /tmp/secret.hex
    su op -s /bin/sh -c '/bin/prog48 verify /tmp/secret.hex' </dev/null
    say STATUS $?
    # Only the standard bases are driven directly, and a device is opened with the user's rights.
    su op -s /bin/sh -c '/bin/prog48 --port 0x300 blank' </dev/null
    say STATUS $?
    mkdir -p /root
    echo key >/root/key
    chmod 0700 /root
    chmod 0600 /root/key
    su op -s /bin/sh -c '/bin/prog48 --port /root/key blank' </dev/null
    say STATUS $?
    ;;
  base-278)
    parport
    ready
    prog48 ports </dev/null
    say STATUS $?
    on_tty prog48
    on_tty prog48 --port 0x278
    on_tty prog48 --port /dev/parport0
    prog48 --port 0x278 write /img/fw.hex </dev/null
    say STATUS $?
    prog48 --port /dev/parport0 verify /img/fw.hex </dev/null
    say STATUS $?
    ;;
  two-runs)
    # A second run while a menu holds the port: through ppdev, then reached directly.
    parport
    ready
    on_tty prog48 &
    while ! pidof prog48 >/dev/null; do sleep 0.1; done
    sleep 1
    prog48 blank </dev/null
    say STATUS $?
    wait
    rmmod ppdev
    rmmod parport_pc
    rmmod parport
    on_tty prog48 &
    while ! pidof prog48 >/dev/null; do sleep 0.1; done
    sleep 1
    prog48 blank </dev/null
    say STATUS $?
    prog48 ports </dev/null
    say STATUS $?
    wait
    # The lock held by a program other than prog48.
    flock /run/lock/prog48-port-0x378.lock sleep 4 &
    sleep 1
    prog48 blank </dev/null
    say STATUS $?
    prog48 ports </dev/null
    say STATUS $?
    wait
    ;;
  *)
    say UNKNOWN-SCENARIO "$scenario"
    ;;
esac
say DONE
poweroff -f
