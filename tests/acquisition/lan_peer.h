// SPDX-License-Identifier: MIT
// A scripted instrument on loopback for the LAN transfers: a UDP socket on
// 127.0.0.1 that answers each block request "rdNNNNNX" from a thread with the
// 66-byte packets of the block registered for type X, in a chosen order and
// with chosen packets left out.
#pragma once

#include "acq_support.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LanPeer {
  public:
    LanPeer();
    ~LanPeer();
    LanPeer(const LanPeer&) = delete;
    LanPeer& operator=(const LanPeer&) = delete;

    bool ok() const { return sock_ >= 0; }
    int port() const { return port_; }

    // Answers requests of `type` with the packets of `block`: in `order` when
    // given (indexes may repeat), else 0 .. n/64 - 1; `missing` are left out.
    void serve(char type, Bytes block, std::vector<int> order = {}, std::vector<int> missing = {});
    // Answers requests of `type` with these ready-made datagrams.
    void serveDatagrams(char type, std::vector<Bytes> datagrams);
    // Request texts received so far ("rd00576B"), in order.
    std::vector<std::string> requests();

  private:
    void run();

    int sock_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<char, std::vector<Bytes>> answers_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Points the LAN link at the peer and opens its socket (socketfd).
bool openLanTo(const LanPeer& peer);
