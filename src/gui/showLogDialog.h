#pragma once

class QWidget;

// Opens a log dialog over the parent (none for a free-standing one) and
// returns at once; the dialog deletes itself when it is closed.
void showLogDialog(QWidget *parent);
