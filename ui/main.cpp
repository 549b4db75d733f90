/*
 * Hands control straight to run_kovrel, whose result becomes the process's exit status.
 */
#include "ui/application.h"

int main() {
    return kovrel::ui::run_kovrel();
}
