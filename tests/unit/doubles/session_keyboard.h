// Console input for a test of the program's wait for a quit key, and the
// keys typed into it, on both systems.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "key_records.h"
#include "win32/system.h"
#ifndef _WIN32
#include <unistd.h>

#include "console_input_support.h"
#endif

// A key as a Linux terminal sends it and as Windows' console has it.
struct key {
    std::string bytes;
    WORD vk;
    wchar_t character;
};
const key k_escape{"\x1b", VK_ESCAPE, 0x1B};
const key k_delete{"\x1b[3~", VK_DELETE, 0};
const key k_enter{"\r", VK_RETURN, L'\r'};
const key k_a{"a", 'A', L'a'};
const key k_q{"q", 'Q', L'q'};
const key k_period{".", VK_OEM_PERIOD, L'.'};

// The session's console input. On Linux a pipe is standard input, and the
// keys are its bytes, there before the session starts. On Windows it is the
// console's own input buffer, and the keys are pressed (down and up) from a
// thread as soon as the session's wait has emptied the buffer, which
// would drop keys pressed before: a mark put there first tells when.
class session_keyboard {
public:
    explicit session_keyboard(const std::vector<key>& keys)
    {
#ifdef _WIN32
        auto open_input = [] {
            return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        };
        m_input = open_input();
        if (m_input == INVALID_HANDLE_VALUE) {
            // Wine starts the tests with redirected handles and no console.
            FreeConsole();
            AllocConsole();
            m_input = open_input();
        }
        m_saved_input = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, m_input);
        FlushConsoleInputBuffer(m_input);
        INPUT_RECORD mark{};
        mark.EventType = FOCUS_EVENT;
        DWORD written = 0;
        WriteConsoleInputW(m_input, &mark, 1, &written);
        m_typist = std::thread([this, keys] {
            DWORD waiting = 1;
            while (!m_stop && GetNumberOfConsoleInputEvents(m_input, &waiting) && waiting > 0)
                Sleep(1);
            if (!m_stop)
                type(keys);
        });
#else
        int input[2];
        EXPECT_EQ(pipe(input), 0);
        m_keys = input[1];
        type(keys);
        m_stdin.emplace(input[0]);
        close(input[0]);
#endif
    }

    ~session_keyboard()
    {
        stop_typist();
#ifdef _WIN32
        SetStdHandle(STD_INPUT_HANDLE, m_saved_input);
        CloseHandle(m_input);
#else
        if (m_keys >= 0)
            close(m_keys);
#endif
    }
    session_keyboard(const session_keyboard&) = delete;
    session_keyboard& operator=(const session_keyboard&) = delete;

    // Presses `keys` now.
    void type(const std::vector<key>& keys)
    {
#ifdef _WIN32
        std::vector<INPUT_RECORD> records;
        for (const key& k : keys) {
            for (BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD record{};
                record.EventType = KEY_EVENT;
                record.Event.KeyEvent.bKeyDown = down;
                record.Event.KeyEvent.wRepeatCount = 1;
                record.Event.KeyEvent.wVirtualKeyCode = k.vk;
                record.Event.KeyEvent.uChar.UnicodeChar = k.character;
                records.push_back(record);
            }
        }
        DWORD written = 0;
        EXPECT_TRUE(records.empty() ||
                    WriteConsoleInputW(m_input, records.data(), static_cast<DWORD>(records.size()), &written));
        EXPECT_EQ(written, records.size());
#else
        std::string bytes;
        for (const key& k : keys)
            bytes += k.bytes;
        EXPECT_EQ(write(m_keys, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
#endif
    }

    // What the session left unread. The Linux input ends here, which the
    // console tells with a Cancel key; Windows' console input never ends, so
    // what it holds now is all.
    std::vector<key_record> unread()
    {
        stop_typist();
        std::vector<key_record> keys;
        INPUT_RECORD record;
        DWORD read = 0;
#ifdef _WIN32
        DWORD waiting = 0;
        while (GetNumberOfConsoleInputEvents(m_input, &waiting) && waiting > 0 &&
               ReadConsoleInputW(m_input, &record, 1, &read) && read == 1)
            keys.push_back(key_of(record));
#else
        close(m_keys);
        m_keys = -1;
        while (ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &read) && read == 1)
            keys.push_back(key_of(record));
#endif
        return keys;
    }

private:
    // A session that never waited leaves the mark, taken away here.
    void stop_typist()
    {
#ifdef _WIN32
        if (!m_typist.joinable())
            return;
        m_stop = true;
        m_typist.join();
        INPUT_RECORD first;
        DWORD read = 0;
        if (PeekConsoleInputW(m_input, &first, 1, &read) && read == 1 && first.EventType == FOCUS_EVENT)
            FlushConsoleInputBuffer(m_input);
#endif
    }

#ifdef _WIN32
    HANDLE m_input = INVALID_HANDLE_VALUE;
    HANDLE m_saved_input = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_typist;
#else
    int m_keys = -1;
    std::optional<stdin_replacement> m_stdin;
#endif
};
