// The status bar's word on the agent's history database, and when the desktop asks for it.
#include "Vantrel.App/operations/storage_watch.h"

#include <array>

#include "Vantrel.App/display_format.h"
#include "win32_ui/localization/text_substitution.h"

namespace vantrel::ui {

std::wstring storage_notice_text(const StorageNotice& notice, const TextProvider& text) {
    switch (notice.kind) {
    case StorageNotice::Kind::none: break;
    case StorageNotice::Kind::unavailable: return text(L"storage.unavailable");
    case StorageNotice::Kind::preparing: return text(L"storage.preparing");
    case StorageNotice::Kind::failing: {
        const std::array failure{to_utf16(notice.failure)};
        return win32_ui::modern::substitute_arguments(text(L"storage.failing"), failure);
    }
    case StorageNotice::Kind::salvaged: {
        if (notice.salvage.rowsUnreadable) {
            // Its counts would read as a clean salvage of nothing, though every row was lost.
            const std::array kept{to_utf16(notice.salvage.backupPath)};
            return win32_ui::modern::substitute_arguments(text(L"storage.salvage_unreadable"), kept);
        }
        const std::array salvage{format_count(notice.salvage.rowsCarried), format_count(notice.salvage.rowsLeftOut),
                                 to_utf16(notice.salvage.backupPath)};
        return win32_ui::modern::substitute_arguments(text(L"storage.salvaged"), salvage);
    }
    }
    return {};
}

std::optional<std::uint64_t> StorageWatch::follow(runtime::MonitorState state, bool storage_available,
                                                  std::uint64_t connection, std::chrono::nanoseconds now) {
    if (connection != connection_) {
        // A new connection, perhaps to another run of the agent: what the last one said is gone.
        // Told by the handshake's number, not by its `waiting` snapshot: the UI thread applies
        // only the newest of the snapshots that came meanwhile, and may never see that one.
        connection_ = connection;
        ++serial_;
        ask_ = true;
        status_.reset();
        storage_available_.reset();
    }
    data_flows_ = state == runtime::MonitorState::monitoring || state == runtime::MonitorState::inactive;
    if (!data_flows_) {
        return std::nullopt;
    }
    ask_ = ask_ || (storage_available_ && *storage_available_ != storage_available);
    storage_available_ = storage_available;
    reveal_salvage(now);
    // The health can say the history works while the agent still prepares it (a damaged file
    // found at its start): what the preparation ends with, a salvage perhaps, is asked for too.
    const bool preparing = status_ && status_->errorCode == client::history_preparing_code;
    const bool poll = (!storage_available || preparing) && (!last_asked_ || now - *last_asked_ >= poll_interval);
    if (in_flight_ || !(ask_ || poll)) {
        return std::nullopt;
    }
    ask_ = false;
    in_flight_ = true;
    last_asked_ = now;
    return serial_;
}

void StorageWatch::answered(std::uint64_t serial, std::optional<client::StorageStatus> status,
                            std::chrono::nanoseconds now) {
    in_flight_ = false;
    if (serial != serial_ || !status) {
        return;
    }
    status_ = std::move(status);
    reveal_salvage(now);
}

// A salvage the user has not been shown comes into view once it has ended: when the history
// works again, or while the agent still prepares the history after it (summing the summaries
// again can take many minutes), so that it is not hidden behind that preparation.
void StorageWatch::reveal_salvage(std::chrono::nanoseconds now) {
    if (!status_ || !status_->salvage || status_->salvage->completedUtc100ns == salvage_seen_ ||
        (storage_available_ != true && status_->errorCode != client::history_preparing_code)) {
        return;
    }
    salvage_ = *status_->salvage;
    salvage_seen_ = salvage_.completedUtc100ns;
    salvage_until_ = now + salvage_shown_for;
    ask_ = true;  // to tell the agent it was shown
}

StorageNotice StorageWatch::notice(std::chrono::nanoseconds now) const {
    StorageNotice notice;
    if (!data_flows_ || !storage_available_) {
        return notice;
    }
    const bool preparing = status_ && status_->errorCode == client::history_preparing_code;
    if (salvage_until_ && now < *salvage_until_ && (*storage_available_ || preparing)) {
        notice.kind = StorageNotice::Kind::salvaged;
        notice.salvage = salvage_;
    } else if (!*storage_available_) {
        if (!status_ || status_->errorCode.empty()) {
            notice.kind = StorageNotice::Kind::unavailable;
        } else if (preparing) {
            notice.kind = StorageNotice::Kind::preparing;
        } else {
            notice.kind = StorageNotice::Kind::failing;
            notice.failure = status_->errorMessage.empty() ? status_->errorCode : status_->errorMessage;
        }
    }
    return notice;
}

}  // namespace vantrel::ui
