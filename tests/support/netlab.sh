#!/usr/bin/env bash
# A small internet on this machine for the whole-match tests across hosts,
# made of network namespaces:
#
#   <tag>-mst (198.18.1.2, .3) ─┐
#   <tag>-srv (198.18.2.2) ─────┤
#                               <tag>-net  (the internet: routes, drops 1 % of the players'
#                               │           packets, delays them 60 ms each way)
#   <tag>-rta (198.18.3.2) ─────┤── NAT that keeps source ports, restricted cone ── <tag>-pla (10.91.1.2)
#   <tag>-rtb (198.18.4.2) ─────┘── NAT that picks random ports, symmetric ── <tag>-plb (10.91.2.2)
#
#   netlab.sh up <tag> <delay program> [delay ms] [loss %]
#   netlab.sh down <tag>
# Only addresses of these namespaces are used; down removes all of them.
set -euo pipefail
cmd=${1:?up or down}
tag=${2:?tag}
[[ $tag =~ ^[a-z0-9]{1,8}$ ]] || { echo "bad tag '$tag'" >&2; exit 2; }

down() {
  if [ -f "/run/$tag-delay.pid" ]; then kill "$(cat "/run/$tag-delay.pid")" 2>/dev/null || true; rm -f "/run/$tag-delay.pid"; fi
  for ns in net mst srv rta rtb pla plb; do
    ip netns pids "$tag-$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns del "$tag-$ns" 2>/dev/null || true
  done
}

if [ "$cmd" = down ]; then down; exit 0; fi
[ "$cmd" = up ] || { echo "unknown command $cmd" >&2; exit 2; }
delay=${3:?delay program}
delayMs=${4:-60}
loss=${5:-1}
down
trap 'down' ERR

at() { local ns=$1; shift; ip netns exec "$tag-$ns" "$@"; }
for ns in net mst srv rta rtb pla plb; do
  ip netns add "$tag-$ns"
  at "$ns" ip link set lo up
done

# link <ns a> <if a> <addr a/len> <ns b> <if b> <addr b/len>
link() {
  ip link add "$tag$2" type veth peer name "$tag$5"
  ip link set "$tag$2" netns "$tag-$1" name "$2"
  ip link set "$tag$5" netns "$tag-$4" name "$5"
  at "$1" ip addr add "$3" dev "$2"; at "$1" ip link set "$2" up
  at "$4" ip addr add "$6" dev "$5"; at "$4" ip link set "$5" up
}
link net v-mst 198.18.1.1/24 mst wan 198.18.1.2/24
# The master's host has a second address: the NAT check's second server.
at mst ip addr add 198.18.1.3/24 dev wan
link net v-srv 198.18.2.1/24 srv wan 198.18.2.2/24
link net v-rta 198.18.3.1/24 rta wan 198.18.3.2/24
link net v-rtb 198.18.4.1/24 rtb wan 198.18.4.2/24
link rta lan 10.91.1.1/24 pla eth 10.91.1.2/24
link rtb lan 10.91.2.1/24 plb eth 10.91.2.2/24

for ns in mst srv rta rtb; do at "$ns" ip route add default via "198.18.${ns/mst/1}.1" 2>/dev/null || true; done
at mst ip route replace default via 198.18.1.1
at srv ip route replace default via 198.18.2.1
at rta ip route replace default via 198.18.3.1
at rtb ip route replace default via 198.18.4.1
at pla ip route add default via 10.91.1.1
at plb ip route add default via 10.91.2.1
for ns in net rta rtb; do
  at "$ns" sysctl -qw net.ipv4.ip_forward=1
  at "$ns" sysctl -qw net.ipv4.conf.all.rp_filter=0
  at "$ns" sysctl -qw net.ipv4.conf.default.rp_filter=0
done

# The routers: masquerade out of the WAN link. A keeps the source port and
# lets a datagram in to its player only from an address that the player's
# port it is for has sent to within the last minute (a restricted cone: a
# stranger gets in only after a hole punch from inside). Those that may not
# pass are dropped before connection tracking sees them, so a stranger's
# early tries leave nothing behind that would outlive the punch. B picks a
# random port for every new mapping and lets in only answers (symmetric).
at rta nft -f - <<NFT
table ip nat {
  set asked { type ipv4_addr . inet_service; flags dynamic, timeout; timeout 60s; }
  chain door { type filter hook prerouting priority -300; iifname "wan" meta l4proto udp ip saddr . udp dport != @asked drop; }
  chain out { type filter hook forward priority 0; iifname "lan" meta l4proto udp update @asked { ip daddr . udp sport }; }
  chain pre { type nat hook prerouting priority -100; iifname "wan" meta l4proto udp dnat to 10.91.1.2; }
  chain post { type nat hook postrouting priority 100; oifname "wan" masquerade; }
}
NFT
at rtb nft -f - <<NFT
table ip nat {
  chain post { type nat hook postrouting priority 100; oifname "wan" masquerade fully-random; }
}
NFT

# The internet: the players' links lose packets, everything is bounded in
# rate, and the players' packets pass the delaying program both ways.
at net nft -f - <<NFT
table inet lab {
  chain links {
    type filter hook forward priority 0;
    limit rate over 4000/second drop
    iifname { "v-rta", "v-rtb" } numgen random mod 100 < $loss drop
    oifname { "v-rta", "v-rtb" } numgen random mod 100 < $loss drop
  }
}
NFT
if [ "$delayMs" -gt 0 ]; then
  at net ip tuntap add dev slow mode tun
  at net ip link set slow up
  at net sysctl -qw net.ipv4.conf.slow.rp_filter=0
  at net ip route add default dev slow table 100
  at net ip rule add iif slow lookup main pref 100
  at net ip rule add iif v-rta lookup 100 pref 200
  at net ip rule add iif v-rtb lookup 100 pref 201
  at net ip rule add to 198.18.3.0/24 lookup 100 pref 202
  at net ip rule add to 198.18.4.0/24 lookup 100 pref 203
  at net "$delay" slow "$delayMs" >/dev/null 2>&1 &
  echo $! > "/run/$tag-delay.pid"
fi
trap - ERR
echo "network $tag up"
