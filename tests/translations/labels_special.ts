<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>UpdateProfile</name>
    <message>
        <source>样本类型</source>
        <translation>Patient's sample; type, 100%</translation>
    </message>
    <message>
        <source>梯度1</source>
        <translation>Lab's %2 series</translation>
    </message>
    <message>
        <source>梯度2</source>
        <translation>B,2</translation>
    </message>
    <message>
        <source>梯度3</source>
        <translation>C;3</translation>
    </message>
    <message>
        <source>梯度4</source>
        <translation>%1</translation>
    </message>
</context>
</TS>
