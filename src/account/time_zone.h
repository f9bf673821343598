#pragma once
// The device's IANA time-zone name, sent with the settings row.

#include <string>

namespace sm::account {

// From TZ when it names a zone, else the /etc/localtime link, else
// /etc/timezone; "UTC" when none of them tells.
std::string deviceTimeZone();

}  // namespace sm::account
