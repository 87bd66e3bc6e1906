// The error dialog of the HTTP client: shown when a request met an authentication request
// (401/407) or a certificate it cannot trust, with "Повторить" to send the request again and,
// for 401/407, fields for the user name and password. Installed once at start-up; requests on
// worker threads wait for the answer while the window stays responsive.
#pragma once

namespace strimora::ui {

void InstallHttpErrorDialog();

}  // namespace strimora::ui
