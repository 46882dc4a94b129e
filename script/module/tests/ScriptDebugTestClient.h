#pragma once
// Test support: a debugger front end over loopback. A reader thread queues
// every message the server sends; the test sends commands and waits for
// messages with a generous time-out, so a missing reply fails the test
// instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/net/NetSocket.h"

class ScriptDebugTestClient {
public:
    static constexpr int kWaitMilliseconds = 10000;

    ~ScriptDebugTestClient() { Disconnect(); }

    bool Connect(uint16_t port)
    {
        socket_ = std::make_unique<NetSocket>(true);
        if (!socket_->Connect("127.0.0.1", port))
            return false;
        reader_ = std::thread([this] { Read(); });
        return true;
    }
    void Disconnect()
    {
        if (socket_)
            socket_->Shutdown();
        if (reader_.joinable())
            reader_.join();
        socket_.reset();
    }

    bool Send(const std::string& text) { return socket_->SendBlock(StringView(text.data(), int32_t(text.size()))); }
    bool SendRaw(const void* bytes, int32_t count) { return socket_->Send(bytes, count); }

    // The next message, or nothing once the connection ended or the wait ran out.
    std::optional<std::string> Next(int milliseconds = kWaitMilliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !messages_.empty() || closed_; });
        if (messages_.empty())
            return std::nullopt;
        std::string message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }
    // The next message that starts with prefix; the ones before it are dropped.
    std::optional<std::string> NextStartingWith(const std::string& prefix)
    {
        while (std::optional<std::string> message = Next())
            if (message->compare(0, prefix.size(), prefix) == 0)
                return message;
        return std::nullopt;
    }
    // Asks for the contexts and answers every message that came before the
    // reply ("" when none): the server handles one client's commands in order.
    std::string MessagesBeforeSync()
    {
        Send("getcontexts");
        std::string before;
        while (std::optional<std::string> message = Next()) {
            if (message->compare(0, 12, "getcontexts\n") == 0)
                return before;
            before += *message + "|";
        }
        return before + "(no reply)";
    }
    // True once the server closed the connection.
    bool WaitClosed()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds), [&] { return closed_; });
    }

private:
    void Read()
    {
        String block;
        while (socket_->ReceiveBlock(block)) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.emplace_back(block.CStr(), size_t(block.Length()));
            arrived_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    }

    std::unique_ptr<NetSocket> socket_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> messages_;
    bool closed_ = false;
};
