// SPDX-License-Identifier: MIT
// LAN framing over the UDP layer: the link's socket, command datagrams and
// block reads assembled from numbered 64-byte packets.
#include "link/arm_net.h"

#include "common/common.h"
#include "link/Udp.h"
#include "link/exchange.h"
#include "link/link_internal.h"
#include "link/link_settings.h"
#include "link/readtype.h"
#include "platform/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#define LOG_PREFIX "lan"

int lan_local_port = LAN_LOCAL_PORT;
int lan_instrument_port = LAN_INSTRUMENT_PORT;
int lan_attempt_timeout_ms = LAN_ATTEMPT_TIMEOUT_MS;

namespace {

constexpr int kPacketData = 64;       // block bytes per reply datagram
constexpr int kPacketSize = 66;       // data plus the 16-bit packet index
constexpr int kAttemptsPerPacket = 20; // receive attempts before a packet counts as lost

unsigned char a[10];        // outgoing message; its last byte stays 0
unsigned char buf_tmp[70];  // the last reply datagram
int g_heard = 0;            // datagrams the last block read took

bool markerOk(const unsigned char* buf, int n, char type) {
    if (type == READ_SCREEN) {
        return n > 38401 && link_HasMarker(buf + 38400, SCREEN_MARKER);
    }
    return link_HasMarker(buf);
}

// Port number from the environment variable `name` into *port, when it is set.
void portFromEnvironment(const char* name, int* port) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 65535) {
        log_warn("%s=\"%s\" is not a UDP port; using %d", name, text, *port);
        return;
    }
    *port = static_cast<int>(value);
}

} // namespace

void lan_ApplyEnvironment(void) {
    portFromEnvironment("KELVRA_LAN_PORT", &lan_instrument_port);
    portFromEnvironment("KELVRA_LAN_LOCAL_PORT", &lan_local_port);
}

int net_open_armService(int* sock) {
    if (sock == nullptr) {
        return -1;
    }
    const int rc = UDPOpen(lan_local_port, sock);
    if (rc != 0) {
        log_err("LAN socket on local port %d: %s", lan_local_port, std::strerror(rc));
        *sock = -1;
        return -1;
    }
    log_info("LAN link socket %d on local port %d", *sock, lan_local_port);
    return 0;
}

void net_clear_armService(int sock) { UDPClose(sock); }

int write_ARMnet_onebyte(int sock, unsigned char cmd) {
    if (sock < 0) {
        log_dbg("command %02X not sent: the LAN link is not open", cmd);
        return -1;
    }
    a[0] = 'w';
    a[1] = 'c';
    a[2] = cmd;
    a[3] = 0;
    a[4] = 0;
    return UDPWrite(sock, a, 5, armip, lan_instrument_port) == 0 ? 0 : -1;
}

int read_ARMnet_nbytes(int sock, unsigned char* buf, int n, char type) {
    g_heard = 0;
    if (sock < 0) {
        log_dbg("block %c not requested: the LAN link is not open", type);
        return -1;
    }
    if (buf == nullptr || n < kPacketData || n > READ_REQUEST_MAX_BYTES) {
        log_err("block %c of %d bytes cannot be requested", type, n);
        return -1;
    }
    read_request(a, n, type);
    a[8] = 0;
    a[9] = 0;

    // A reply left over from an earlier request would otherwise be taken as a
    // packet of this block and shift every later block by one packet.
    UDPDrain(sock);
    if (UDPWrite(sock, a, 10, armip, lan_instrument_port) != 0) {
        log_err("block %c request to %s could not be sent", type, armip);
        return -1;
    }

    const int k = n / kPacketData;
    std::vector<bool> seen(static_cast<std::size_t>(k), false);
    int complete = 0;
    int attempts = kAttemptsPerPacket;
    while (complete < k) {
        if (attempts == 0) {
            log_warn("block %c: %d of %d packets arrived", type, complete, k);
            return -1;
        }
        --attempts;
        int len = 0;
        const int rc = UDPReadLen(sock, buf_tmp, kPacketSize, lan_attempt_timeout_ms, &len);
        if (rc == 0 || rc == EMSGSIZE) {
            ++g_heard;
        }
        if (rc != 0) {
            continue;
        }
        if (len != kPacketSize) {
            log_dbg("block %c: dropped a %d-byte datagram", type, len);
            continue;
        }
        const int p = (buf_tmp[64] << 8) | buf_tmp[65];
        if (p >= k) {
            log_warn("block %c: dropped packet index %d (block has %d)", type, p, k);
            continue;
        }
        if (seen[static_cast<std::size_t>(p)]) {
            log_dbg("block %c: packet %d arrived again", type, p);
            continue;
        }
        std::memcpy(buf + p * kPacketData, buf_tmp, kPacketData);
        seen[static_cast<std::size_t>(p)] = true;
        ++complete;
        attempts = kAttemptsPerPacket;
    }
    if (!markerOk(buf, n, type)) {
        log_warn("block %c: bad marker", type);
        return -1;
    }
    return 0;
}

int net_last_block_datagrams(void) { return g_heard; }

void arm_net_Reset() {
    g_heard = 0;
    lan_local_port = LAN_LOCAL_PORT;
    lan_instrument_port = LAN_INSTRUMENT_PORT;
    lan_attempt_timeout_ms = LAN_ATTEMPT_TIMEOUT_MS;
    std::memset(a, 0, sizeof a);
    std::memset(buf_tmp, 0, sizeof buf_tmp);
}
