// The error dialog of the HTTP client: shown when a request met an authentication request
// (401/407) or a certificate it cannot trust, with "Повторить" to send the request again and,
// for 401/407, fields for the user name and password. Installed once at start-up; requests on
// worker threads wait for the answer while the window stays responsive.
#pragma once

#include "net/http.h"

namespace strimora::ui {

void InstallHttpErrorDialog();
// The installed handler: asks on the UI thread and waits for the answer, giving up when the
// request's stop flag is set.
net::ErrorDialogAnswer AskUserFromWorker(const net::ErrorDialogRequest& request);

}  // namespace strimora::ui
