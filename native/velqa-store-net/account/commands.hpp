// The two account commands that take the account off this machine: SignOut (only here; the
// account stays on the service) and DeleteAccount (DELETE /v1/me, then the local removal the
// answer allows). A deletion never claims more than the service confirmed.
#pragma once

#include <optional>
#include <string>

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

store::SignOutFinished sign_out(AccountWorker& worker, const store::SignOut& command);
store::DeletionOutcome delete_account(AccountWorker& worker, const store::DeleteAccount& command);

// What the worker reads of a deletion reply: `status` and `error.code` when they are texts.
struct DeletionReply {
    std::optional<std::string> status;
    std::optional<std::string> error_code;
};
DeletionReply parse_deletion_reply(std::string_view text);

// "Máy chủ từ chối yêu cầu xóa lần này (mã N). …"
std::string deletion_refused_message(std::uint16_t status);

}  // namespace velqa::storenet
