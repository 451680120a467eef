// Runs before the main script, while that is still being fetched and compiled. The first read of
// local storage waits for the browser process to open the profile's storage, tens of milliseconds
// at start-up; asked here, that wait overlaps the main script's arrival instead of following it.
// A storage that refuses access is the settings store's to report, when it reads the settings.
void window.localStorage.length;
