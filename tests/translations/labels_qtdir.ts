<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>UpdateProfile</name>
    <message>
        <source>样本类型</source>
        <translation>Sample type (Qt folder)</translation>
    </message>
</context>
</TS>
