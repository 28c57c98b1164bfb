#pragma once

// Identity and storage values that the state check and the information receipt both show.

#include <QString>

// The UIN (table 23, row 1, field 11): "-" on a model without the table, "НЕ ВВЕДЕН" while it
// is not entered. Other driver failures raise "%d, %s".
QString ReadUINText();

// The SD card (table 14, row 1, field 1): "-" on a model without the table, "ОТСУТСТВУЕТ" or
// "ПРИСУТСТВУЕТ". Other driver failures raise "%d, %s".
QString ReadSDCardText();
