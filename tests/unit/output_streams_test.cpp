// The standard streams' buffers set up in one place: JSON Lines reach
// standard output while the text streams are silenced, standard error is
// held while asked, and every stream has its own buffer back on every road.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/output_streams.h"

namespace {

// The standard streams write to strings while it lives.
class captured_streams {
public:
    // Calling rdbuf with a new buffer returns the old one, so each initializer redirects a stream
    // and keeps what the destructor must put back.
    captured_streams()
        : m_out(std::cout.rdbuf(m_out_text.rdbuf())), m_error(std::cerr.rdbuf(m_error_text.rdbuf())),
          m_wide(std::wcout.rdbuf(m_wide_text.rdbuf()))
    {
    }
    // Runs before the string streams are destroyed, so no standard stream is left pointing at a
    // dead buffer.
    ~captured_streams()
    {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_error);
        std::wcout.rdbuf(m_wide);
    }
    std::string out() const { return m_out_text.str(); }
    std::string error() const { return m_error_text.str(); }
    std::wstring wide() const { return m_wide_text.str(); }
    // While this object lives, a stream's own buffer means the string buffer installed here, which
    // is what OutputStreams finds when it is constructed.
    bool own_buffers() const
    {
        return std::cout.rdbuf() == m_out_text.rdbuf() && std::cerr.rdbuf() == m_error_text.rdbuf() &&
               std::wcout.rdbuf() == m_wide_text.rdbuf();
    }

private:
    // The text streams must stay declared above the saved pointers. Members are initialized in
    // this order, and the pointers' initializers already use the text streams' buffers.
    std::ostringstream m_out_text;
    std::ostringstream m_error_text;
    std::wostringstream m_wide_text;
    std::streambuf* m_out;
    std::streambuf* m_error;
    std::wstreambuf* m_wide;
};

}  // namespace

TEST(OutputStreams, EveryStreamHasItsOwnBufferBackOnEveryRoad)
{
    enum class road { plain, json_given_back, json_kept, json_then_failure, failure_while_holding_error };
    struct {
        const char* name;
        road how;
        const char* out;    // what reached standard output
        const char* error;  // what reached standard error
    } cases[] = {
        {"a plain run", road::plain, "text\n", ""},
        {"JSON given back", road::json_given_back, "{}\nafter\n", ""},
        {"JSON still held at the end", road::json_kept, "{}\n", ""},
        {"a failure while JSON holds standard output", road::json_then_failure, "{}\n", ""},
        {"a failure while standard error is held", road::failure_while_holding_error, "", "cannot open\n"},
    };
    for (const auto& c : cases) {
        // Declared outside the try block, so it outlives the OutputStreams inside. By the time of
        // the checks that object has been destroyed, by leaving the block or by the exception.
        captured_streams captured;
        try {
            OutputStreams streams;
            if (c.how == road::plain) {
                std::cout << "text" << std::endl;
            } else if (c.how == road::failure_while_holding_error) {
                // The throw leaves no caller to receive the held text, so it has to come out on
                // standard error itself; the row expects "cannot open" there.
                streams.HoldingStandardError([] {
                    std::cerr << "cannot open" << std::endl;
                    throw std::runtime_error("listing failed");
                });
            } else {
                // From here std::cout and std::wcout are silent and only the returned buffer
                // reaches standard output. That is why the row that keeps it to the end expects
                // "{}" and no "silenced".
                std::streambuf* json = streams.TakeStandardOutput();
                std::cout << "silenced" << std::endl;
                std::wcout << L"silenced" << std::endl;
                json->sputn("{}\n", 3);
                if (c.how == road::json_then_failure)
                    throw std::runtime_error("session failed");
                if (c.how == road::json_given_back) {
                    streams.GiveBackStandardOutput();
                    std::cout << "after" << std::endl;
                }
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(captured.own_buffers()) << c.name;
        EXPECT_EQ(captured.out(), c.out) << c.name;
        EXPECT_EQ(captured.error(), c.error) << c.name;
        EXPECT_EQ(captured.wide(), L"") << c.name;
    }
}

TEST(OutputStreams, StandardErrorHeldIsGivenBack)
{
    captured_streams captured;
    OutputStreams streams;
    // Text written inside the call comes back as the result and stays off standard error. The line
    // written after it shows that the stream works again.
    const std::string held = streams.HoldingStandardError([] { std::cerr << "node unreadable" << std::endl; });
    std::cerr << "said" << std::endl;
    EXPECT_EQ(held, "node unreadable\n");
    EXPECT_EQ(captured.error(), "said\n");
}
