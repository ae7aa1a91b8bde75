#pragma once

class QString;

// A web service's text without its <img> tags. The texts are shown as styled
// text, and a picture there would make the GUI fetch an address of the
// sender's choosing.
QString withoutImages(const QString &text);
