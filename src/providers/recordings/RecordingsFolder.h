#pragma once
// The folder where captured tracks wait until the server has them: the documents folder's
// "recordings". The capture writes there and the library's pending uploads are looked for there.

#include <QString>

namespace wavorly {

QString recordingsFolderPath();

} // namespace wavorly
