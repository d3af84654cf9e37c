// The real-time stylus' synchronous plugins, in order, and how each
// notification reaches them.
#pragma once

#include <vector>

#include "tabletpc/linux/stylus_reader.h"

namespace tabletpc {

// The stylus id a plugin sees: the tablet context id in the upper bits,
// the cursor within the tablet (see local_stylus_id) in the low 8.
STYLUS_ID stylus_id_of(TABLET_CONTEXT_ID tablet, local_stylus_id cursor);

class plugin_chain final : public stylus_sink {
public:
    explicit plugin_chain(IRealTimeStylus* source) : m_source(source) {}
    plugin_chain(const plugin_chain&) = delete;
    plugin_chain& operator=(const plugin_chain&) = delete;
    ~plugin_chain();

    // Takes the plugin at `index` (0 to the count): it must answer
    // IStylusSyncPlugin and, being called from the stylus thread, IMarshal
    // (the free-threaded marshaler); its data interest is asked once. The
    // chain keeps a reference until it is destroyed.
    HRESULT add(ULONG index, IStylusSyncPlugin* plugin);
    std::size_t size() const { return m_entries.size(); }
    // While a frame's notification is being delivered: that notification;
    // null otherwise.
    const stylus_notification* current() const { return m_current; }

    void enabled(const std::vector<TABLET_CONTEXT_ID>& tablets) override;
    void frame(TABLET_CONTEXT_ID tablet, const notification_batch& batch, std::size_t packet_size) override;
    // TabletAdded with a tablet object of the binding's for it.
    void added(const reader_tablet& tablet) override;
    void removed(LONG tablet_index) override;
    void disabled(const std::vector<TABLET_CONTEXT_ID>& tablets) override;

private:
    struct entry {
        IStylusSyncPlugin* plugin;
        std::uint32_t interest;
    };

    // Calls `call(plugin)` on every plugin interested in `what`; a failure
    // is reported to the plugins interested in errors.
    template <class Call>
    void each(RealTimeStylusDataInterest what, Call call);

    IRealTimeStylus* m_source;
    std::vector<entry> m_entries;
    std::vector<LONG> m_packet;  // the packet handed out, which a plugin may change
    const stylus_notification* m_current = nullptr;
};

}  // namespace tabletpc
