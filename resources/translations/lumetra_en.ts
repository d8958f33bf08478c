<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English table. Interface texts use their English text as key and need no entry here; only
     the keys whose text takes an argument hold their sentences. -->
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>Interface</name>
    <message numerus="yes">
        <source>confirmDeleteItems</source>
        <translation>
            <numerusform>Delete %1 item?</numerusform>
            <numerusform>Delete %1 items?</numerusform>
        </translation>
    </message>
    <message>
        <source>confirmRemoveSnippetShortcut</source>
        <translation>Remove the shortcut of “%1”?</translation>
    </message>
</context>
</TS>
