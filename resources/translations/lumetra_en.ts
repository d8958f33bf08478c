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
        <source>confirmDiscardChanges</source>
        <translation>Discard changes?</translation>
    </message>
    <message>
        <source>confirmDeleteSnippet</source>
        <translation>Delete Snippet?</translation>
    </message>
    <message>
        <source>confirmRemoveSnippetShortcut</source>
        <translation>Remove the shortcut of “%1”?</translation>
    </message>
</context>
<context>
    <!-- The detail views: counts with their plural forms, sentences with a text put in. -->
    <name>Localizable</name>
    <message numerus="yes">
        <source>%lld items</source>
        <translation>
            <numerusform>%1 item</numerusform>
            <numerusform>%1 items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%lld characters</source>
        <translation>
            <numerusform>%1 character</numerusform>
            <numerusform>%1 characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%lld times</source>
        <translation>
            <numerusform>%1 time</numerusform>
            <numerusform>%1 times</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%lld linked files</source>
        <translation>
            <numerusform>%1 linked file</numerusform>
            <numerusform>%1 linked files</numerusform>
        </translation>
    </message>
    <message>
        <source>“%@” will be deleted. Original files will be kept.</source>
        <translation>“%1” will be deleted. Original files will be kept.</translation>
    </message>
    <message>
        <source>%@: %@</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Remove recording rule for %@</source>
        <translation>Remove recording rule for %1</translation>
    </message>
    <message>
        <source>Copied content from %@</source>
        <translation>Copied content from %1</translation>
    </message>
    <message>
        <source>Linked file · %@</source>
        <translation>Linked file · %1</translation>
    </message>
    <!-- The Support page: the address to write to, and the body of the support e-mail. -->
    <message>
        <source>No email program is set up. Write to %@.</source>
        <translation>No email program is set up. Write to %1.</translation>
    </message>
    <message>
        <source>What happened?


What did you expect?


Steps to reproduce:


%@</source>
        <translation>What happened?


What did you expect?


Steps to reproduce:


%1</translation>
    </message>
</context>
</TS>
