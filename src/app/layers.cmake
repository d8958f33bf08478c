# The folders of src/app from the bottom up. A folder sees the folders of the levels below it and
# nothing else: neither the folders above it nor the others on its own level. Every folder of
# src/app has a place here; a folder that has no files yet keeps its place for the code to come.
#
#   tasks      jobs, cancellation, worker pools, revision waits
#   ui         strings, style, icons, shortcuts and their names, commands, modifier keys,
#              notification loop, the panel's style, text views, date texts, period titles
#   capture    the system clipboard and its change monitor, history maintenance
#   items      the item vocabulary: actions, list and menu items, action targets, editor destinations
#   telemetry  usage events, their backends and consent, build settings
#   access     item actions' one authorization step, unlocking, snippet library, text conversion
#   clipboard  the panel's view model, search, action pipeline, sharing and export
#   detail     the detail pane and its previews
#   panel      the panel window, its list and keyboard handling
#   typing     typing into other applications, its permission and shortcut
#   snippets   snippet shortcuts, their runner and editor
#   editor     the editor model and window
#   settings   the settings window, its pages and launch at login
#   shell      the composition root: application model, delegate, scenes, menu-bar item, welcome
#
# Read by src/app/CMakeLists.txt (one library per folder) and by cmake/CheckIncludeRules.cmake.
set(LUMETRA_APP_LAYERS
    "tasks"
    "ui"
    "capture items"
    "telemetry"
    "access"
    "clipboard"
    "detail"
    "panel"
    "typing"
    "snippets"
    "editor settings"
    "shell")
